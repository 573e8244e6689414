// Run in the page (`program.page(storedRecords, …)`): the web UI's stored file
// versions as the page's database holds them, each with its byte count and
// first five bytes, and with `{ withBytes: true }` its bytes in base64. The
// bytes are a Blob; records of earlier releases hold an ArrayBuffer.
export function storedRecords({ withBytes = false } = {}) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open("quorvane-pdf-files");
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains("files")) {
        db.close();
        resolve([]);
        return;
      }
      const all = db.transaction("files").objectStore("files").getAll();
      all.onerror = () => reject(all.error);
      all.onsuccess = () => {
        db.close();
        const bytesOf = async (data) => new Uint8Array(data instanceof Blob ? await data.arrayBuffer() : data);
        const base64 = (bytes) => {
          let text = "";
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return btoa(text);
        };
        Promise.all(
          all.result.map(async ({ data, thumbnail, ...record }) => {
            const head = data instanceof Blob ? new Uint8Array(await data.slice(0, 5).arrayBuffer()) : new Uint8Array(data, 0, 5);
            return {
              ...record,
              bytes: data instanceof Blob ? data.size : data.byteLength,
              head: new TextDecoder().decode(head),
              ...(withBytes ? { base64: base64(await bytesOf(data)) } : {}),
            };
          }),
        ).then(resolve, reject);
      };
    };
  });
}
