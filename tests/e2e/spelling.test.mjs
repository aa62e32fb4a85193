// Spelling in the workspace's editable text on the real build: a word typed wrong with real keys
// gets the engine's suggestions at the top of its context menu (read through the accessibility
// tree), and choosing one replaces the word. A language without a dictionary checks nothing and
// says nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, withScreenshotOnFailure } from './lib/desktop.mjs';
import { click, pressKeys, typeText } from './lib/input.mjs';
import { harness, launch, useTestWorkspace } from './lib/page.mjs';
import { privateAccessibilityBus, readAccessible } from './lib/accessibility.mjs';

let ws;
useTestWorkspace((w) => (ws = w));

// A textarea at the top left, focused; its text is reported on every change.
const editorPage = `<!doctype html><html><head><meta charset="utf-8">${harness}</head>
<body style="margin:0">
<textarea id="editor" style="display:block;width:400px;height:100px;font:20px sans-serif;margin:0"></textarea>
<script>
  const editor = document.getElementById('editor');
  editor.addEventListener('input', () => report('text', editor.value));
  editor.focus();
  report('ready', location.href);
</script></body></html>`;

// Types a misspelt word (then a space, which ends it) and opens the context menu on it: resolves
// its items, a separator as '---'; `choose` activates the item of that name.
async function menuOnWord(id, env, { choose } = {}) {
  await click(id, { x: 30, y: 15, button: 3 });
  const read = await waitFor('the context menu in the accessibility tree', () =>
    readAccessible(env, 'accessibility/read-popup-menu.py', choose ? ['--choose', choose] : []));
  if (!choose) await pressKeys(id, 'Escape');
  return read.items.map((i) => (i.role === 'separator' ? '---' : i.name));
}

async function startEditor(t, env) {
  ws.server.clear();
  ws.server.route('/app/', editorPage);
  const launched = await launch(ws, t, env);
  await ws.server.result('ready');
  await typeText(launched.id, 'recieve ');
  // Each change is its own report, and reports may arrive out of order.
  await waitFor('the typed text', async () => ws.server.resultsFor('text').includes('recieve ') || null);
  return launched;
}

test('a misspelt word offers the right spelling first, and choosing it replaces the word', async (t) => {
  const bus = await privateAccessibilityBus(t);
  const { id } = await startEditor(t, { ...bus, LANG: 'en_US.UTF-8', LANGUAGE: '', LC_ALL: '' });
  await withScreenshotOnFailure(t, async () => {
    const items = await menuOnWord(id, bus);
    const separator = items.indexOf('---');
    assert.ok(separator > 0, `suggestions, then a separator: ${JSON.stringify(items)}`);
    assert.ok(items.slice(0, separator).includes('receive'), JSON.stringify(items));
    assert.ok(items.includes('Ignore Spelling') && items.includes('Learn Spelling'), JSON.stringify(items));

    await menuOnWord(id, bus, { choose: 'receive' });
    await waitFor('the word replaced', async () => ws.server.resultsFor('text').includes('receive ') || null);
  });
});

test('a language with no dictionary installed checks nothing and reports no error', async (t) => {
  const bus = await privateAccessibilityBus(t);
  const { id, child, exited } = await startEditor(t,
    { ...bus, LANG: 'en_US.UTF-8', LANGUAGE: 'zu_ZA', LC_ALL: 'zu_ZA.UTF-8' });
  await withScreenshotOnFailure(t, async () => {
    const items = await menuOnWord(id, bus);
    assert.ok(!items.includes('receive') && !items.includes('Ignore Spelling'), JSON.stringify(items));
    child.kill('SIGTERM');
    const end = await exited;
    assert.doesNotMatch(end.stderr, /spell|dictionar|enchant|hunspell/i);
  });
});
