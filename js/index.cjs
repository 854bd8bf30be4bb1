// Tavrinel for JavaScript, as a CommonJS module (Node): the core compiles
// as it is required.
module.exports = require('./dist/api.cjs')(require('./dist/tavrinel-core.cjs'));
