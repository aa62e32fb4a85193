// Turns a payload into a request body: raw bytes and arrays travel as they are, everything
// else as JSON text. Inserted as a function expression into the transport script.
function serializeIpcPayload(value) {
  // Checked by tag as well, so buffers made in another realm (a same-origin frame) count too.
  const tagOf = (v) => Object.prototype.toString.call(v);
  const isArrayBuffer = (v) => v instanceof ArrayBuffer || tagOf(v) === '[object ArrayBuffer]';

  if (isArrayBuffer(value) || ArrayBuffer.isView(value) || Array.isArray(value)) {
    return { contentType: 'application/octet-stream', body: value };
  }

  const body = JSON.stringify(value, function (_key, v) {
    if (v instanceof Map || tagOf(v) === '[object Map]') {
      return Object.fromEntries(v.entries());
    }
    if (v instanceof Uint8Array || tagOf(v) === '[object Uint8Array]') {
      return Array.from(v);
    }
    if (isArrayBuffer(v)) {
      return Array.from(new Uint8Array(v));
    }
    if (typeof v === 'object' && v !== null && '__SKIFF_TO_IPC_KEY__' in v) {
      return v.__SKIFF_TO_IPC_KEY__();
    }
    return v;
  });
  return { contentType: 'application/json', body: body };
}
