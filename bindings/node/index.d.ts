// Types of the quendral-jsonengine Node.js binding (index.js).

/** An engine call failed; `message` is the engine's own text. */
export class JsonEngineError extends Error {
  /** The C function that failed, or null when the binding refused the arguments. */
  readonly function: string | null;
}

export interface QueryRow {
  path: string;
  /** Compact JSON, cut by the engine at 12287 bytes. */
  value: string;
}

export interface SearchHit {
  path: string;
  /** The key of a key hit, "" for a value hit. */
  key: string;
  /** A key hit: the member's value as compact JSON; a value hit: the string itself. */
  value: string;
}

export interface DiffRow {
  path: string;
  type: 'added' | 'removed' | 'changed';
  a: string;
  b: string;
}

export interface Validation {
  valid: boolean;
  /** The JSON report: an array of six rule objects. */
  report: string;
  /** The reason when invalid, "" otherwise. */
  message: string;
}

/** The C prototypes the binding declares, one per function of the library. */
export const DECLARATIONS: readonly string[];
/** Where the library was opened from, null before the first call. */
export const libraryPath: string | null;

export function load(path?: string | null): string;
export function lastError(): string;
export function parse(json: string): void;
export function parseFile(path: string): void;
export function rootType(): string;
export function get(path: string): string;
export function extract(path: string): string;
export function set(path: string, valueJson: string): void;
declare function _delete(path: string): void;
export { _delete as delete };
export function query(query: string): QueryRow[];
export function queryRaw(query: string): string;
export function validate(json: string): Validation;
export function stats(): string;
export function search(pattern: string, mode?: 'key' | 'value' | 'both' | null): SearchHit[];
export function flatten(): string;
export function format(mode?: 'pretty' | 'minify' | 'sorted' | null): string;
export function merge(patch: string): void;
export function diff(other: string): DiffRow[];
export function toCsv(path?: string | null): string;
export function fromCsv(csv: string): void;
