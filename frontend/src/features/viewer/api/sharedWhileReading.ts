// A read of a whole file shared by every caller that asks for the same file
// while it is under way; once it has settled it is forgotten, so that a later
// caller reads the file anew and no answer outlives its readers.

/** `read`, shared per file while it is under way (the first caller's further arguments are the ones used). */
export function sharedWhileReading<T, A extends unknown[]>(read: (file: Blob, ...rest: A) => Promise<T>): (file: Blob, ...rest: A) => Promise<T> {
  const reading = new WeakMap<Blob, Promise<T>>();
  return (file, ...rest) => {
    const pending = reading.get(file);
    if (pending) return pending;
    const started = read(file, ...rest);
    reading.set(file, started);
    const forget = () => {
      if (reading.get(file) === started) reading.delete(file);
    };
    started.then(forget, forget);
    return started;
  };
}
