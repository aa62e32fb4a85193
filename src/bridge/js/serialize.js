// Turns a payload into a request body: raw bytes travel as they are, everything else as JSON
// text. Inserted as a function expression into the transport script.
function serializeIpcPayload(value) {
  // Checked by tag as well, so buffers made in another realm (a same-origin frame) count too.
  const tagOf = (v) => Object.prototype.toString.call(v);
  // `tag` may be passed in when the caller has read it already.
  const isArrayBuffer = (v, tag = tagOf(v)) => v instanceof ArrayBuffer || tag === '[object ArrayBuffer]';
  // An array of byte values is raw data. Any other array would be corrupted as bytes, so it is
  // JSON like every other value. A hole reads as undefined: not a byte.
  const isByteArray = (v) => {
    if (!Array.isArray(v)) return false;
    for (let i = 0; i < v.length; i++) {
      const x = v[i];
      if (!Number.isInteger(x) || x < 0 || x > 255) return false;
    }
    return true;
  };

  if (isArrayBuffer(value) || ArrayBuffer.isView(value)) {
    return { contentType: 'application/octet-stream', body: value };
  }
  if (isByteArray(value)) {
    return { contentType: 'application/octet-stream', body: new Uint8Array(value) };
  }

  // Called for every key and value: only objects are ever replaced, so everything else leaves
  // at once, and an object's tag is read once.
  const body = JSON.stringify(value, function (_key, v) {
    if (typeof v !== 'object' || v === null) {
      return v;
    }
    const tag = tagOf(v);
    if (v instanceof Map || tag === '[object Map]') {
      return Object.fromEntries(v.entries());
    }
    if (v instanceof Uint8Array || tag === '[object Uint8Array]') {
      return Array.from(v);
    }
    if (isArrayBuffer(v, tag)) {
      return Array.from(new Uint8Array(v));
    }
    if ('__SKIFF_TO_IPC_KEY__' in v) {
      return v.__SKIFF_TO_IPC_KEY__();
    }
    return v;
  });
  return { contentType: 'application/json', body: body };
}
