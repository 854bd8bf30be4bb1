// Tavrinel for JavaScript, as an ES module.  In Node the core is the
// CommonJS build, compiled synchronously, and a dictionary may be a file's
// path; in a browser, the web build, compiled asynchronously before this
// module finishes loading.
import tavrinelApi from './dist/api.mjs';

const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';
const core = inNode
  ? (await import('node:module')).createRequire(import.meta.url)('./dist/tavrinel-core.cjs')
  : await (await import('./dist/tavrinel-core.mjs')).default();
const host = inNode ? { readFile: (await import('node:fs')).readFileSync } : {};

const api = tavrinelApi(core, host);
export const { convert, createReader, translate, memoryBytes } = api;
export default api;
