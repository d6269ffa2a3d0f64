// Entry of both windows: the page decides from its window's label what to draw.
import './styles/main.css';

const app = document.getElementById('app');
app.textContent = 'Norvane';
