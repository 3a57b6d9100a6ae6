// The ES module entry's types: the same names, and the module as its default.
import * as zoetra from './index.js';

export * from './index.js';
export default zoetra;
