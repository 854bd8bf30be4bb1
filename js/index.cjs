// Tavrinel for JavaScript, as a CommonJS module (Node): the core compiles
// as it is required; a dictionary may be a file's path.
module.exports = require('./dist/api.cjs')(require('./dist/tavrinel-core.cjs'), { readFile: require('fs').readFileSync });
