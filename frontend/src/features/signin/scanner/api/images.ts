// A picked picture as the scanner keeps it: decoded by the webview and drawn
// again as a JPEG data URL, so that every upload really is the JPEG it is
// named, and a file that is no readable image is refused here.

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('not read')));
    reader.onerror = () => reject(reader.error ?? new Error('not read'));
    reader.readAsDataURL(file);
  });
}

function decode(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => (image.naturalWidth > 0 && image.naturalHeight > 0 ? resolve(image) : reject(new Error('empty image')));
    image.onerror = () => reject(new Error('the image could not be decoded'));
    image.src = source;
  });
}

/** The picture in `file` as a JPEG data URL of `quality`; rejects when it is no readable image. */
export async function readImageAsJpeg(file: Blob, quality: number): Promise<string> {
  const image = await decode(await readAsDataUrl(file));
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no drawing context');
  context.drawImage(image, 0, 0);
  return canvas.toDataURL('image/jpeg', quality);
}
