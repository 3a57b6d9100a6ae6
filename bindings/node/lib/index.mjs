// The ES module entry: the same module as require('zoetra').
import zoetra from './index.js';

export const { open, openSync, decodeAll, decodeAllSync, Animation, versions } = zoetra;
export default zoetra;
