// Bundles the web UI into index.html plus one hashed script and one hashed style sheet
// under assets/, the files the native shell embeds and the browser tests serve.
import { build } from 'esbuild';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { dirname, join, basename, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = dirname(fileURLToPath(import.meta.url));
const rootDir = dirname(webDir);

function parseArgs(argv) {
  const outIndex = argv.indexOf('--out');
  return { outDir: outIndex >= 0 ? argv[outIndex + 1] : join(rootDir, 'build', 'web') };
}

// config/backend.env holds the defaults; the environment overrides each one.
async function readSettings() {
  const text = await readFile(join(rootDir, 'config', 'backend.env'), 'utf8');
  const settings = {};
  for (const line of text.split('\n')) {
    const match = /^\s*([A-Z_]+)\s*=\s*(.*?)\s*$/.exec(line);
    if (match) settings[match[1]] = match[2];
  }
  for (const key of Object.keys(settings)) {
    if (process.env[key] !== undefined) settings[key] = process.env[key];
  }
  return settings;
}

async function main() {
  const { outDir } = parseArgs(process.argv.slice(2));
  const settings = await readSettings();
  const result = await build({
    entryPoints: { index: join(webDir, 'main.js') },
    bundle: true,
    format: 'esm',
    target: ['chrome110', 'safari16'],
    minify: true,
    sourcemap: false,
    outdir: join(outDir, 'assets'),
    entryNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    loader: { '.woff2': 'file', '.woff': 'file' },
    metafile: true,
    write: false,
    logLevel: 'warning',
    define: {
      __NORVANE_BACKEND_URL__: JSON.stringify(settings.NORVANE_BACKEND_URL ?? ''),
      __NORVANE_PUBLISHABLE_KEY__: JSON.stringify(settings.NORVANE_PUBLISHABLE_KEY ?? ''),
      __NORVANE_AI_URL__: JSON.stringify(settings.NORVANE_AI_URL ?? ''),
    },
  });

  const outputs = result.outputFiles.map((file) => basename(file.path));
  const script = outputs.find((name) => name.endsWith('.js'));
  const style = outputs.find((name) => name.endsWith('.css'));
  const template = await readFile(join(webDir, 'index.html'), 'utf8');
  const page = template
    .replace('<!-- style -->', style ? `<link rel="stylesheet" href="/assets/${style}">` : '')
    .replace('<!-- script -->', `<script type="module" src="/assets/${script}"></script>`);
  const files = new Map(result.outputFiles.map((file) => [relative(outDir, file.path), file.contents]));
  files.set('index.html', Buffer.from(page));
  await syncFolder(outDir, files);
}

// Rewrites only what changed and removes what is no longer built, so an unchanged web UI
// leaves the files (and their times) alone and the shell is not re-embedded and relinked.
async function syncFolder(outDir, files) {
  const existing = await readdir(outDir, { recursive: true, withFileTypes: true }).catch(() => []);
  for (const entry of existing) {
    const path = relative(outDir, join(entry.parentPath ?? entry.path, entry.name));
    if (entry.isFile() && !files.has(path)) await rm(join(outDir, path));
  }
  for (const [path, contents] of files) {
    const target = join(outDir, path);
    const old = await readFile(target).catch(() => null);
    if (old && Buffer.compare(old, Buffer.from(contents)) === 0) continue;
    await mkdir(dirname(target), { recursive: true });
    await writeFile(target, contents);
  }
}

main().catch((error) => {
  console.error(error.message ?? error);
  process.exit(1);
});
