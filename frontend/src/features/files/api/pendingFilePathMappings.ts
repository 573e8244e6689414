/** Disk paths of files picked in the native open dialog, by quick key; read once when the file is added. */
export const pendingFilePathMappings = new Map<string, string>();
