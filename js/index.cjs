// Tavrinel for JavaScript, as a CommonJS module (Node): the core compiles
// as it is required; a dictionary may be a file's path.
const api = require('./dist/api.cjs')(require('./dist/tavrinel-core.cjs'), { readFile: require('fs').readFileSync });
// require('tavrinel').default, the form other packages' CommonJS users write.
module.exports = Object.assign(api, { default: api });
