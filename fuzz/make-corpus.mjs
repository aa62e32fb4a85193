#!/usr/bin/env node
// Writes the seed corpora under fuzz/corpus/<target>/ from the conformance data in tests/data/
// and the hand-written bridge calls below. Each seed is named after a hash of its bytes, so
// running this again adds nothing twice and leaves other files (regression inputs) alone.
//   node fuzz/make-corpus.mjs
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const data = (file) => JSON.parse(readFileSync(join(root, 'tests/data', file), 'utf8'));
const NUL = '\0';
// Seeds per target at most, taken evenly from the cases so that every part of a table is seen.
const limit = 250;

const seeds = new Map();
function add(target, ...texts) {
    if (!seeds.has(target)) seeds.set(target, []);
    for (const text of texts) seeds.get(target).push(Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8'));
}
const flag = (bits, text) => Buffer.concat([Buffer.from([bits]), Buffer.from(text, 'utf8')]);

// URL
const urlCases = data('wpt-url/urltestdata.json').filter((c) => typeof c === 'object');
for (const c of urlCases) {
    add('fuzz_url', c.input);
    if (c.base !== null && c.base !== undefined) add('fuzz_url_base', c.input + NUL + c.base);
}
for (const c of data('wpt-url/toascii.json').filter((c) => typeof c === 'object')) {
    add('fuzz_host', flag(0, c.input), flag(1, c.input));
}
const setters = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
for (const [setter, cases] of Object.entries(data('wpt-url/setters_tests.json'))) {
    const index = setters.indexOf(setter);
    if (index < 0) continue;
    for (const c of cases) add('fuzz_url_setters', flag(index, c.href + NUL + c.new_value));
}

// URL Pattern
for (const c of data('wpt-urlpattern/urlpatterntestdata.json')) {
    const [pattern, second] = c.pattern ?? [];
    const input = (c.inputs ?? [])[0];
    if (typeof pattern === 'string') {
        const base = typeof second === 'string' ? second : '';
        const url = typeof input === 'string' ? input : '';
        const options = (second && second.ignoreCase) || (c.pattern[2] && c.pattern[2].ignoreCase) ? 1 : 0;
        add('fuzz_urlpattern_string', flag(options | (base ? 2 : 0), pattern + NUL + base + NUL + url));
    } else if (pattern && typeof pattern === 'object') {
        const ignoreCase = Boolean(second && second.ignoreCase);
        add('fuzz_urlpattern_init', JSON.stringify({ pattern, input: input ?? null, ignoreCase }));
    }
}

// MIME types and sniffing
for (const file of ['wpt-mimesniff/mime-types.json', 'wpt-mimesniff/generated-mime-types.json']) {
    for (const c of data(file).filter((c) => typeof c === 'object')) add('fuzz_mime', Buffer.from(c.input, 'latin1'));
}
for (const c of data('wpt-mimesniff/scriptable-mime-types.json')) {
    const bytes = c.payload.trim() === '' ? [] : c.payload.trim().split(/\s+/).map((h) => parseInt(h, 16));
    add('fuzz_sniff', Buffer.from(bytes));
}

// Semantic versions
const semver = data('semver/semver-cases.json');
const versions = [
    ...semver.valid.map((v) => v.version), ...semver.invalid, ...semver.precedence_ascending,
    ...semver.precedence_ascending_core, ...semver.spec_examples_valid.map((v) => v.version ?? v),
];
for (let i = 0; i < versions.length; ++i) add('fuzz_semver', versions[i] + NUL + versions[(i + 1) % versions.length]);

// Z85
const z85 = data('z85/z85-vectors.json');
for (const v of z85.valid) add('fuzz_z85', v.z85, Buffer.from(v.hex, 'hex'));
for (const v of [...z85.invalid_decode, ...(Array.isArray(z85.overflow) ? z85.overflow : [z85.overflow])]) add('fuzz_z85', v.z85);

// Globs, paths and the grant check: the shapes the program uses.
add('fuzz_glob',
    'https://*' + NUL + 'https://velta.app/a', 'mailto:*' + NUL + 'mailto:a@b', 'm[a-z]in' + NUL + 'main',
    '*.txt' + NUL + 'dir/a.txt', '.*' + NUL + '.hidden', '[!a]?' + NUL + 'bc', 'a\\' + NUL + 'a\\',
    '[[:alpha:]]' + NUL + 'x', '[a-' + NUL + 'a', 'a[' + NUL + 'a[');
add('fuzz_path',
    '/a/b/../c' + NUL + './d' + NUL + '../e', 'a//b/./c/' + NUL + '/' + NUL + '', '..' + NUL + '.' + NUL + '../..',
    'a\\/..' + NUL + 'b\\' + NUL + 'c.tar.gz', '/x/\xff/y' + NUL + '.hidden' + NUL + 'name.');
for (const url of ['https://velta.app/app/', 'https://www.velta.app/x', 'https://evil.app/', 'skiff://localhost/index.html',
    'ipc://localhost/', 'https://velta.app.evil.app/', 'https://user@velta.app/', 'http://velta.app/', 'https://velta.app:444/', 'null']) {
    for (const command of ['plugin:window|title', 'plugin:app|version', 'plugin:test|echo', 'my_command', 'plugin:opener|open_url']) {
        add('fuzz_access', command + NUL + url + NUL + 'main' + NUL + 'main');
    }
}
add('fuzz_access', 'plugin:window|title' + NUL + 'https://velta.app/' + NUL + 'other' + NUL + 'second');

// JSON, envelopes and the wire: hand-written calls.
const key = 'fuzz-invoke-key';
const envelopes = [
    { cmd: 'plugin:test|echo', callback: 1, error: 2, payload: { value: [1, 'two', null] }, options: {}, __SKIFF_INVOKE_KEY__: key },
    { cmd: 'plugin:window|title', callback: 3, error: 4, payload: { label: 'main' }, options: { headers: { 'X-A': 'b' } }, __SKIFF_INVOKE_KEY__: key },
    { cmd: 'plugin:app|version', callback: 5, error: 6, payload: { onEvent: '__CHANNEL__:7', count: 2000, value: 'x'.repeat(9000) }, __SKIFF_INVOKE_KEY__: key },
    { cmd: 'plugin:__SKIFF_CHANNEL__|fetch', callback: 8, error: 9, payload: {}, options: { headers: { 'Skiff-Channel-Id': '0' } }, __SKIFF_INVOKE_KEY__: key },
    { cmd: 'plugin:test|echo', callback: 1, error: 2, payload: {}, __SKIFF_INVOKE_KEY__: 'wrong-key' },
    { cmd: 'unknown_command', callback: 4294967295, error: 0, payload: {}, __SKIFF_INVOKE_KEY__: key },
    { cmd: 'plugin:test|echo', callback: -1, error: 2, payload: {} },
];
for (const e of envelopes) {
    add('fuzz_envelope', JSON.stringify(e));
    add('fuzz_json', JSON.stringify(e));
    add('fuzz_bridge', flag(1, 'MESSAGE https://velta.app/app/ https://velta.app\n' + JSON.stringify(e)));
}
add('fuzz_bridge', flag(1, 'MESSAGE https://evil.app/ https://evil.app\n' + JSON.stringify(envelopes[0])));
add('fuzz_bridge', flag(0, 'MESSAGE https://velta.app/app/ https://velta.app\n' + JSON.stringify(envelopes[1])));
add('fuzz_json', '[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]',
    '{"a":1e400,"b":-0.0,"c":"\\ud83d\\ude00","d":"\\u0000"}', '"\\ud800"', '1 2', '{"a":1,"a":2}',
    // Where the fast reader and the library's could part: number types, surrogates, whitespace.
    '[0,-0,1.0,-0e1,9223372036854775808,-9223372036854775809,18446744073709551616,1e-400,4.9e-324]',
    '{"a":"\\udc00\\ud800","b":"caf\u00e9","c":[{"id":0,"name":"item 0","done":false}]}',
    '{\n\t"a" : [ 1 , 2 ]\r\n}');

const post = (command, headers, body) =>
    `POST ipc://localhost/${command}\n` + Object.entries(headers).map(([n, v]) => `${n}: ${v}`).join('\n') + '\n\n' + body;
const standard = (extra = {}) => ({
    'Content-Type': 'application/json', 'Skiff-Invoke-Key': key, Origin: 'https://velta.app',
    'Skiff-Callback': '11', 'Skiff-Error': '12', ...extra,
});
const wire = [
    post('plugin%3Atest%7Cecho', standard(), '{"value":{"a":[1,2,3]}}'),
    post('plugin%3Awindow%7Ctitle', standard(), '{"label":"main"}'),
    post('plugin%3Aapp%7Cversion', standard(), '{"onEvent":"__CHANNEL__:3","count":3000,"value":"' + 'y'.repeat(9000) + '"}'),
    post('plugin%3Atest%7Cecho', standard({ 'Content-Type': 'application/octet-stream' }), '\u0000\u0001\u00ff'),
    post('plugin%3Atest%7Cecho', standard({ 'Content-Type': 'text/plain;charset=utf-8' }), 'text'),
    post('plugin%3Atest%7Cecho', standard({ 'Skiff-Invoke-Key': 'not-the-key' }), '{}'),
    post('plugin%3Atest%7Cecho', standard({ Origin: 'https://evil.app' }), '{}'),
    post('plugin%3Atest%7Cecho', standard({ 'Skiff-Callback': '4294967296' }), '{}'),
    post('plugin%3A__SKIFF_CHANNEL__%7Cfetch', standard({ 'Skiff-Channel-Id': '0' }), '{}'),
    post('my%20command', standard(), '{"label":7}'),
    post('plugin%3Awindow%7Ctitle', standard(), '{"count":-1}'),
    post('plugin%3Awindow%7Ctitle', standard(), '{"a":'),
    'OPTIONS ipc://localhost/plugin%3Atest%7Cecho\nOrigin: https://velta.app\n\n',
    'GET ipc://localhost/plugin%3Atest%7Cecho\n\n',
];
for (const text of wire) {
    add('fuzz_scheme_request', text);
    add('fuzz_bridge', flag(1, text), flag(0, text));
}

let total = 0;
for (const [target, list] of seeds) {
    const dir = join(root, 'fuzz/corpus', target);
    mkdirSync(dir, { recursive: true });
    const step = Math.max(1, list.length / limit);
    const written = new Set();
    for (let i = 0; i < list.length && written.size < limit; i += step) {
        const bytes = list[Math.floor(i)];
        const name = createHash('sha1').update(bytes).digest('hex').slice(0, 16);
        if (written.has(name)) continue;
        written.add(name);
        writeFileSync(join(dir, name), bytes);
    }
    total += written.size;
    console.log(`${target}: ${written.size} seeds`);
}
console.log(`${total} seeds`);
