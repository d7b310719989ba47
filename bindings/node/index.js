'use strict';
// Node.js binding of quendral-jsonengine over koffi.
//
// The engine keeps one document, its result tables and every returned text
// in process-wide storage, so each function here takes one lock shared by
// all threads of the process (worker threads included), makes its engine
// calls and turns every text into a JS string (a copy) before the lock is
// released. Arguments go to the engine as UTF-8; a failure throws a
// JsonEngineError carrying the engine's own message.

const fs = require('node:fs');
const path = require('node:path');
const workerThreads = require('node:worker_threads');
const koffi = require('koffi');

const ENV_VAR = 'QUENDRAL_JSONENGINE_LIBRARY';

const LIBRARY_NAMES =
  process.platform === 'win32'
    ? ['quendral-jsonengine.dll', 'libquendral-jsonengine.dll']
    : process.platform === 'darwin'
      ? ['libquendral-jsonengine.0.dylib', 'libquendral-jsonengine.dylib']
      : ['libquendral-jsonengine.so.0', 'libquendral-jsonengine.so'];

// The 26 functions of the C interface, as koffi reads C prototypes.
// scripts/check_bindings.py compares this list with the public header.
const DECLARATIONS = [
  'const char *json_last_error(void)',
  'int json_parse(const char *text)',
  'int json_parse_file(const char *path)',
  'const char *json_root_type(void)',
  'const char *json_get(const char *path)',
  'const char *json_extract(const char *path)',
  'int json_set(const char *path, const char *value)',
  'int json_delete(const char *path)',
  'int json_query(const char *query)',
  'int json_query_count(void)',
  'const char *json_query_field(int index, const char *field)',
  'const char *json_query_raw(void)',
  'int json_validate(const char *text)',
  'const char *json_validate_report_json(void)',
  'const char *json_stats_json(void)',
  'int json_search(const char *mode, const char *pattern)',
  'int json_search_count(void)',
  'const char *json_search_field(int index, const char *field)',
  'const char *json_flatten(void)',
  'const char *json_format(const char *mode)',
  'int json_merge(const char *patch)',
  'int json_diff(const char *other)',
  'int json_diff_count(void)',
  'const char *json_diff_field(int index, const char *field)',
  'const char *json_to_csv(const char *path)',
  'int json_from_csv(const char *csv)',
];

/** An engine call failed; `message` is the engine's own text. */
class JsonEngineError extends Error {
  constructor(message, fn) {
    super(message);
    this.name = 'JsonEngineError';
    this.function = fn;
  }
}

// ---- the process-wide lock ----------------------------------------------
// A SharedArrayBuffer handed to every worker started after this module is
// first loaded (environment data is copied into new workers, and a copied
// SharedArrayBuffer shares its memory). A worker that finds none would hold
// a lock of its own and overlap with the others, so it refuses to load.
const LOCK_KEY = 'quendral-jsonengine.lock';
let lockCell = workerThreads.getEnvironmentData(LOCK_KEY);
if (!lockCell) {
  if (!workerThreads.isMainThread) {
    throw new Error(
      'quendral-jsonengine: load this module in the main thread before starting worker threads, ' +
        'so that all threads share its lock',
    );
  }
  lockCell = new Int32Array(new SharedArrayBuffer(4));
  workerThreads.setEnvironmentData(LOCK_KEY, lockCell);
}

function locked(body) {
  while (Atomics.compareExchange(lockCell, 0, 0, 1) !== 0) Atomics.wait(lockCell, 0, 1);
  try {
    return body();
  } finally {
    Atomics.store(lockCell, 0, 0);
    Atomics.notify(lockCell, 0, 1);
  }
}

// ---- finding and opening the library -------------------------------------
let api = null;
let libraryPath = null;

function filesIn(dir) {
  return LIBRARY_NAMES.map((n) => path.join(dir, n)).filter((f) => fs.existsSync(f));
}

function openAt(given, source) {
  const abs = path.resolve(given);
  const isDir = fs.existsSync(abs) && fs.statSync(abs).isDirectory();
  const candidates = isDir ? filesIn(abs) : [abs];
  if (candidates.length === 0) throw new Error(`${source}: no ${LIBRARY_NAMES.join(' or ')} in ${abs}`);
  try {
    return [koffi.load(candidates[0]), candidates[0]];
  } catch (e) {
    throw new Error(`${source}: cannot open ${candidates[0]}: ${e.message}`);
  }
}

function openSearched() {
  const tried = [];
  for (const name of [...filesIn(__dirname), ...LIBRARY_NAMES]) {
    try {
      return [koffi.load(name), name];
    } catch (e) {
      tried.push(`${name}: ${e.message}`);
    }
  }
  throw new Error(
    `quendral-jsonengine library not found; pass its path to load() or set ${ENV_VAR} (tried: ${tried.join('; ')})`,
  );
}

function declare(lib, where) {
  const fns = {};
  for (const proto of DECLARATIONS) {
    const name = /(json_\w+)\(/.exec(proto)[1];
    try {
      fns[name] = lib.func(proto);
    } catch (e) {
      throw new Error(`${where} is not the quendral-jsonengine library: ${name}: ${e.message}`);
    }
  }
  return fns;
}

/**
 * Opens the library: the given path (file or directory), else the variable
 * QUENDRAL_JSONENGINE_LIBRARY, else a copy beside this module, else the
 * system's loader. Calling it again with the library already open changes
 * nothing. Returns the path or name it was opened from.
 */
function load(given) {
  return locked(() => {
    if (api) return libraryPath;
    let opened;
    if (given !== undefined && given !== null) opened = openAt(given, 'load');
    else if (process.env[ENV_VAR]) opened = openAt(process.env[ENV_VAR], ENV_VAR);
    else opened = openSearched();
    api = declare(opened[0], opened[1]);
    libraryPath = opened[1];
    return libraryPath;
  });
}

// ---- calls ------------------------------------------------------------------
// A lone surrogate cannot be written as UTF-8 and a NUL would end the C
// string early; either would reach the engine as a different text.
function checkText(value, what, optional) {
  if (optional && (value === undefined || value === null)) return null;
  if (typeof value !== 'string') throw new TypeError(`${what} must be a string`);
  if (value.includes('\0')) throw new JsonEngineError(`${what}: text holds a NUL character`, null);
  if (/\p{Cs}/u.test(value)) throw new JsonEngineError(`${what}: text holds a lone surrogate`, null);
  return value;
}

// Runs body with the engine's functions under the lock, opening the
// library first if need be.
function engine(body) {
  if (!api) load();
  return locked(() => body(api));
}

function status(e, name, rc) {
  if (rc !== 0) throw new JsonEngineError(e.json_last_error(), name);
}

// A text result is "" on failure, and some successful ones are "" too (an
// empty array as CSV), so the error slot decides.
function text(e, name, result) {
  if (result === '') {
    const message = e.json_last_error();
    if (message !== '') throw new JsonEngineError(message, name);
  }
  return result;
}

function rows(e, countName, fieldName, fields) {
  const n = e[countName]();
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const row = {};
    for (const f of fields) row[f] = e[fieldName](i, f);
    out[i] = row;
  }
  return out;
}

module.exports = {
  JsonEngineError,
  DECLARATIONS,
  load,
  get libraryPath() {
    return libraryPath;
  },
  /** The message of the last failure, "" after a successful call. */
  lastError: () => engine((e) => e.json_last_error()),
  parse(json) {
    checkText(json, 'text');
    engine((e) => status(e, 'json_parse', e.json_parse(json)));
  },
  parseFile(file) {
    checkText(file, 'path');
    engine((e) => status(e, 'json_parse_file', e.json_parse_file(file)));
  },
  rootType: () => engine((e) => e.json_root_type()),
  get(p) {
    checkText(p, 'path');
    return engine((e) => text(e, 'json_get', e.json_get(p)));
  },
  extract(p) {
    checkText(p, 'path');
    return engine((e) => text(e, 'json_extract', e.json_extract(p)));
  },
  set(p, valueJson) {
    checkText(p, 'path');
    checkText(valueJson, 'value');
    engine((e) => status(e, 'json_set', e.json_set(p, valueJson)));
  },
  delete(p) {
    checkText(p, 'path');
    engine((e) => status(e, 'json_delete', e.json_delete(p)));
  },
  query(q) {
    checkText(q, 'query');
    return engine((e) => {
      status(e, 'json_query', e.json_query(q));
      return rows(e, 'json_query_count', 'json_query_field', ['path', 'value']);
    });
  },
  queryRaw(q) {
    checkText(q, 'query');
    return engine((e) => {
      status(e, 'json_query', e.json_query(q));
      return text(e, 'json_query_raw', e.json_query_raw());
    });
  },
  validate(json) {
    checkText(json, 'text');
    return engine((e) => {
      const rc = e.json_validate(json);
      const report = e.json_validate_report_json();
      if (rc !== 0 && report === '[]') throw new JsonEngineError(e.json_last_error(), 'json_validate');
      return { valid: rc === 0, report, message: rc === 0 ? '' : e.json_last_error() };
    });
  },
  stats: () => engine((e) => text(e, 'json_stats_json', e.json_stats_json())),
  search(pattern, mode) {
    checkText(pattern, 'pattern');
    checkText(mode, 'mode', true);
    return engine((e) => {
      status(e, 'json_search', e.json_search(mode ?? null, pattern));
      return rows(e, 'json_search_count', 'json_search_field', ['path', 'key', 'value']);
    });
  },
  flatten: () => engine((e) => text(e, 'json_flatten', e.json_flatten())),
  format(mode) {
    checkText(mode, 'mode', true);
    return engine((e) => text(e, 'json_format', e.json_format(mode ?? null)));
  },
  merge(patch) {
    checkText(patch, 'patch');
    engine((e) => status(e, 'json_merge', e.json_merge(patch)));
  },
  diff(other) {
    checkText(other, 'other');
    return engine((e) => {
      status(e, 'json_diff', e.json_diff(other));
      return rows(e, 'json_diff_count', 'json_diff_field', ['path', 'type', 'a', 'b']);
    });
  },
  toCsv(p) {
    checkText(p, 'path', true);
    return engine((e) => text(e, 'json_to_csv', e.json_to_csv(p ?? null)));
  },
  fromCsv(csv) {
    checkText(csv, 'csv');
    engine((e) => status(e, 'json_from_csv', e.json_from_csv(csv)));
  },
};
