// The installed application: what `cmake --install` lays out and what CPack's .deb holds, checked
// with the desktop's own validators. Run by CTest with the build directory in VELTA_BUILD_DIR and
// the application identifier in VELTA_IDENTIFIER.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const buildDir = process.env.VELTA_BUILD_DIR;
const identifier = process.env.VELTA_IDENTIFIER;
const version = process.env.VELTA_VERSION;
const executable = 'velta-desktop';
const sizes = [16, 24, 32, 48, 64, 128, 256, 512];
const marker = '__SKIFF_BUNDLE_TYPE_VAR_';

function scratch(t) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'velta-package-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Every file under `root`, relative, sorted.
function files(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(root, full));
    }
  };
  walk(root);
  return out.sort();
}

// The keys of the [Desktop Entry] group.
function desktopEntry(file) {
  const keys = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const match = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (match) keys[match[1]] = match[2];
  }
  return keys;
}

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The package-type endings of the packaging markers in an executable.
function markerEndings(file) {
  const text = readFileSync(file).toString('latin1');
  return [...text.matchAll(/__SKIFF_BUNDLE_TYPE_VAR_([A-Z]{3})/g)].map((m) => m[1]);
}

const expectedFiles = [
  `bin/${executable}`,
  `share/applications/${identifier}.desktop`,
  ...sizes.map((s) => `share/icons/hicolor/${s}x${s}/apps/${identifier}.png`),
  `share/icons/hicolor/scalable/apps/${identifier}.svg`,
  `share/metainfo/${identifier}.metainfo.xml`,
].sort();

// What an installed tree must hold and say, wherever it was installed.
function checkInstalledTree(root) {
  assert.deepEqual(files(root), expectedFiles);
  assert.ok(statSync(path.join(root, 'bin', executable)).mode & 0o111, 'the program is executable');

  const entryFile = path.join(root, 'share/applications', `${identifier}.desktop`);
  execFileSync('desktop-file-validate', [entryFile]);
  const entry = desktopEntry(entryFile);
  assert.equal(entry.Type, 'Application');
  assert.equal(entry.Name, 'VELTA');
  assert.equal(entry.Exec, executable);
  assert.equal(entry.Icon, identifier);
  // GTK names the window's class after the program name, which is the executable's.
  assert.equal(entry.StartupWMClass, executable);
  assert.match(entry.Categories, /^Office;/);

  const metainfoFile = path.join(root, 'share/metainfo', `${identifier}.metainfo.xml`);
  execFileSync('appstreamcli', ['validate', '--no-net', '--pedantic', metainfoFile]);
  const metainfo = readFileSync(metainfoFile, 'utf8');
  assert.match(metainfo, new RegExp(`<id>${identifier.replaceAll('.', '\\.')}</id>`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${identifier}\\.desktop</launchable>`));
  assert.match(metainfo, new RegExp(`<release version="${version}"`));
  assert.match(metainfo, new RegExp(`<binary>${executable}</binary>`));

  for (const size of sizes) {
    const icon = path.join(root, `share/icons/hicolor/${size}x${size}/apps/${identifier}.png`);
    assert.deepEqual(pngSize(icon), [size, size], icon);
  }
}

test('cmake --install lays out the program, its desktop entry, icons and metadata', (t) => {
  const prefix = scratch(t);
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'pipe' });
  checkInstalledTree(prefix);
  // Only packaging marks the program; a plain install keeps the marker as built.
  assert.deepEqual(markerEndings(path.join(prefix, 'bin', executable)), ['UNK']);
});

test('CPack makes a .deb with its dependencies whose program says it came in a .deb', (t) => {
  const out = scratch(t);
  execFileSync('cpack', ['-G', 'DEB', '-B', out], { cwd: buildDir, stdio: 'pipe' });
  const debs = readdirSync(out).filter((f) => f.endsWith('.deb'));
  assert.equal(debs.length, 1, `one package: ${debs}`);
  const deb = path.join(out, debs[0]);
  assert.match(debs[0], new RegExp(`^velta-desktop_${version}_[a-z0-9]+\\.deb$`));

  const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
  assert.equal(field('Package'), 'velta-desktop');
  assert.equal(field('Version'), version);
  const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
  for (const needed of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libjavascriptcoregtk-4.1-0',
    'libsoup-3.0-0', 'libglib2.0-0', 'libbrotli1', 'libicu72', 'libre2-9', 'libpcre2-8-0',
    'libdbus-1-3', 'libstdc++6', 'libc6', 'xdg-utils', 'bubblewrap', 'xdg-dbus-proxy']) {
    assert.ok(depends.includes(needed), `${needed} in Depends: ${depends.join(', ')}`);
  }
  assert.equal(field('Recommends'), 'hunspell-en-us | hunspell-dictionary');

  const tree = path.join(out, 'tree');
  execFileSync('dpkg-deb', ['-x', deb, tree]);
  checkInstalledTree(path.join(tree, 'usr'));
  assert.deepEqual(markerEndings(path.join(tree, 'usr/bin', executable)), ['DEB']);
});
