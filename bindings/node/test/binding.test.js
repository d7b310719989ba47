'use strict';
// The binding against the library the build makes (QUENDRAL_JSONENGINE_LIBRARY
// names it).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const je = require('..');

test('non-ASCII text goes in and comes out as UTF-8', () => {
  je.parse('{"grüße":"日本語 ✓ 😀","ключ":[1,"é"]}');
  assert.equal(je.get('$.grüße'), '"日本語 ✓ 😀"');
  assert.equal(je.get('$.ключ[1]'), '"é"');
  je.set('$.新', '"ø"');
  assert.equal(je.format('minify'), '{"grüße":"日本語 ✓ 😀","ключ":[1,"é"],"新":"ø"}');
});

test("a failure throws the engine's message", () => {
  je.parse('{"a":1}');
  assert.throws(() => je.get('$.b'), { name: 'JsonEngineError', message: 'path not found: $.b', function: 'json_get' });
  assert.throws(() => je.parse('{"a":'), (e) => e instanceof je.JsonEngineError && e.message.startsWith('parse error: '));
  assert.equal(je.get('$.a'), '1', 'a failed parse keeps the document');
  assert.throws(() => je.parseFile('/nonexistent/x.json'), { message: 'cannot open file: /nonexistent/x.json' });
});

test('arguments the engine would read differently are refused', () => {
  je.parse('{"a":1}');
  assert.throws(() => je.get('$.a\0b'), /NUL/);
  assert.throws(() => je.set('$.b', '"\ud800"'), /lone surrogate/);
  assert.throws(() => je.get(1), TypeError);
});

test('two texts held at once stay distinct', () => {
  je.parse('{"a":"first","b":"second"}');
  const a = je.get('$.a');
  const b = je.get('$.b');
  const f = je.format('minify');
  assert.deepEqual([a, b, f], ['"first"', '"second"', '{"a":"first","b":"second"}']);
});

test('query, search and diff give rows', () => {
  je.parse('{"store":{"book":[{"title":"A","price":8},{"title":"B","price":12}]}}');
  assert.deepEqual(je.query('$.store.book[?.price > 5].title'), [
    { path: '$.store.book[0].title', value: '"A"' },
    { path: '$.store.book[1].title', value: '"B"' },
  ]);
  assert.deepEqual(je.query('$.nothing'), []);
  assert.equal(je.queryRaw('$.store.book[].price'), '[8,12]');
  assert.deepEqual(je.search('B', 'value'), [{ path: '$.store.book[1].title', key: '', value: 'B' }]);
  assert.deepEqual(je.diff('{"store":{"book":[{"title":"A","price":9},{"title":"B","price":12}]}}'), [
    { path: '$.store.book[0].price', type: 'changed', a: '8', b: '9' },
  ]);
  assert.throws(() => je.query('$.a[?'), /^JsonEngineError: query: /);
});

test('CSV both ways', () => {
  je.fromCsv('name,qty\nÄpfel,3\n"x, y",true\n');
  assert.equal(je.format('minify'), '[{"name":"Äpfel","qty":3},{"name":"x, y","qty":true}]');
  assert.equal(je.toCsv(), 'name,qty\nÄpfel,3\n"x, y",true\n');
  assert.equal(je.toCsv('$'), je.toCsv(null));
  assert.throws(() => je.toCsv('$[0]'), je.JsonEngineError);
});

test('a document nested 1,000,000 levels deep', () => {
  const depth = 1000000;
  je.parse('['.repeat(depth) + ']'.repeat(depth));
  assert.equal(je.rootType(), 'array');
  assert.equal(je.get('$[0][0][0]'), '['.repeat(depth - 3) + ']'.repeat(depth - 3));
  assert.equal(JSON.parse(je.stats()).depth, depth);
  je.parse('[]');
});

test('calls from several worker threads are serialised', async () => {
  const threads = 4;
  const items = Array.from({ length: threads }, (_, i) => Array(i + 1).fill(i));
  const names = Array.from({ length: threads }, (_, i) => `name ${i}`);
  je.parse(JSON.stringify({ items, names }));
  const wrong = await Promise.all(
    Array.from({ length: threads }, (_, index) => {
      const w = new Worker(path.join(__dirname, 'worker.js'), { workerData: { index, rounds: 2000 } });
      return new Promise((resolve, reject) => {
        w.once('message', resolve);
        w.once('error', reject);
      });
    }),
  );
  assert.deepEqual(wrong, Array(threads).fill(0));
});

test('a worker that loads the module before the main thread is refused', () => {
  // A fresh process, so that the main thread has not loaded the module.
  const code = `
    const { Worker } = require('node:worker_threads');
    const w = new Worker(${JSON.stringify(`require(${JSON.stringify(path.join(__dirname, '..'))})`)}, { eval: true });
    w.on('error', (e) => { console.log(e.message); });
  `;
  const r = spawnSync(process.execPath, ['-e', code], { encoding: 'utf8' });
  assert.match(r.stdout, /load this module in the main thread before starting worker threads/);
});
