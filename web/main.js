// Entry of both windows: build the frame, register every handler, then start.
import '@fontsource/inter/400.css';
import '@fontsource/inter/600.css';
import '@fontsource/space-grotesk/600.css';
import './styles/main.css';
import { applyTheme, watchColorScheme } from './core/theme.js';
import { boot, wirePage } from './core/boot.js';
import { buildFrame } from './tasks/frame.js';

applyTheme();
buildFrame();
watchColorScheme();
wirePage();
boot().catch((error) => console.error('Failed to start:', error));
