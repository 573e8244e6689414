package qpdf.doubles;

import java.io.ByteArrayOutputStream;
import java.io.Closeable;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;

/**
 * Reads a multipart/form-data body as it arrives: file parts go straight to files in the request's
 * own folder, text parts stay in memory under small limits, so an upload of any size costs the heap
 * one buffer. Every limit ends the read with a {@link Failure}.
 */
final class FormReader {
    /** The whole body, files included. */
    static final long MAX_BODY_BYTES = 4L << 30;
    static final int MAX_PARTS = 1000;
    static final int MAX_HEADER_BYTES = 16 * 1024;
    static final int MAX_TEXT_BYTES = 1 << 20;
    static final int MAX_ALL_TEXT_BYTES = 8 << 20;

    private static final int BUFFER_BYTES = 64 * 1024;

    /** One form part: a text value, or a file stored at {@code file}. */
    record Field(String name, String fileName, String contentType, String value, Path file, long size) {
        boolean isFile() {
            return fileName != null;
        }
    }

    /** The parts of one request in the order they came, and the folder their files live in. */
    static final class Form implements Closeable {
        private final Path folder;
        private final List<Field> fields;
        private final long bodySize;

        Form(Path folder, List<Field> fields, long bodySize) {
            this.folder = folder;
            this.fields = Collections.unmodifiableList(fields);
            this.bodySize = bodySize;
        }

        List<Field> fields() {
            return fields;
        }

        long bodySize() {
            return bodySize;
        }

        /** The request's scratch folder, removed with the form. */
        Path folder() {
            return folder;
        }

        /** The first text value of {@code name}, or null. */
        String text(String name) {
            for (Field field : fields) {
                if (field.name().equals(name) && !field.isFile()) {
                    return field.value();
                }
            }
            return null;
        }

        List<Field> files(String name) {
            List<Field> found = new ArrayList<>();
            for (Field field : fields) {
                if (field.name().equals(name) && field.isFile()) {
                    found.add(field);
                }
            }
            return found;
        }

        @Override
        public void close() {
            Scratch.delete(folder);
        }
    }

    private FormReader() {}

    /**
     * Reads the whole body into a form whose files live in {@code folder} (which the form then owns).
     * A body that is not a complete form, or that passes a limit, throws a {@link Failure}.
     */
    static Form read(InputStream body, String boundary, Path folder) throws IOException {
        Reader in = new Reader(body);
        List<Field> fields = new ArrayList<>();
        byte[] opening = ("--" + boundary).getBytes(StandardCharsets.ISO_8859_1);
        byte[] delimiter = ("\r\n--" + boundary).getBytes(StandardCharsets.ISO_8859_1);
        if (!in.readUntil(opening, OutputStream.nullOutputStream(), MAX_HEADER_BYTES)) {
            throw Failure.badRequest("The request is not a multipart form: its boundary never appears.");
        }
        long textBytes = 0;
        while (true) {
            int first = in.read();
            int second = in.read();
            if (first == '-' && second == '-') {
                in.drain();
                return new Form(folder, fields, in.count);
            }
            // Transport padding may follow a boundary before its line break.
            while (first == ' ' || first == '\t') {
                first = second;
                second = in.read();
            }
            if (first != '\r' || second != '\n') {
                throw Failure.badRequest("The multipart form is malformed after a boundary.");
            }
            if (fields.size() >= MAX_PARTS) {
                throw Failure.badRequest("The form has more than " + MAX_PARTS + " parts.");
            }
            ByteArrayOutputStream headerBytes = new ByteArrayOutputStream();
            if (!in.readUntil("\r\n\r\n".getBytes(StandardCharsets.ISO_8859_1), headerBytes, MAX_HEADER_BYTES)) {
                throw Failure.badRequest("The multipart form ends inside the headers of a part.");
            }
            Headers headers = Headers.parse(headerBytes.toString(StandardCharsets.UTF_8));
            if (headers.name == null) {
                throw Failure.badRequest("A form part has no name.");
            }
            if (headers.fileName != null) {
                Path file = folder.resolve("part-" + fields.size());
                long size;
                try (OutputStream out = Files.newOutputStream(file)) {
                    long before = in.count;
                    if (!in.readUntil(delimiter, out, Long.MAX_VALUE)) {
                        throw Failure.badRequest("The multipart form ends inside the part '" + headers.name + "'.");
                    }
                    size = in.count - before - delimiter.length;
                }
                fields.add(new Field(headers.name, headers.fileName, headers.contentType, null, file, size));
            } else {
                ByteArrayOutputStream value = new ByteArrayOutputStream();
                if (!in.readUntil(delimiter, value, MAX_TEXT_BYTES)) {
                    throw Failure.badRequest("The multipart form ends inside the part '" + headers.name + "'.");
                }
                textBytes += value.size();
                if (textBytes > MAX_ALL_TEXT_BYTES) {
                    throw Failure.tooLarge("The text fields of the form are larger than " + (MAX_ALL_TEXT_BYTES >> 20) + " MiB.");
                }
                fields.add(new Field(headers.name, null, headers.contentType, value.toString(StandardCharsets.UTF_8),
                        null, value.size()));
            }
        }
    }

    /** The parameters of a part's Content-Disposition and its Content-Type. */
    private record Headers(String name, String fileName, String contentType) {
        static Headers parse(String text) {
            String disposition = null;
            String type = null;
            for (String line : text.split("\r\n")) {
                int colon = line.indexOf(':');
                if (colon < 0) {
                    continue;
                }
                String key = line.substring(0, colon).trim().toLowerCase(Locale.ROOT);
                String value = line.substring(colon + 1).trim();
                if (key.equals("content-disposition")) {
                    disposition = value;
                } else if (key.equals("content-type")) {
                    type = value;
                }
            }
            if (disposition == null) {
                throw Failure.badRequest("A form part has no Content-Disposition.");
            }
            String name = null;
            String fileName = null;
            String fileNameStar = null;
            for (String[] parameter : parameters(disposition)) {
                switch (parameter[0]) {
                    case "name" -> name = parameter[1];
                    case "filename" -> fileName = parameter[1];
                    case "filename*" -> fileNameStar = ContentDisposition.decodeExtended(parameter[1]);
                    default -> { }
                }
            }
            if (fileNameStar != null) {
                fileName = fileNameStar;
            }
            return new Headers(name, fileName, type);
        }

        // "form-data; name="a"; filename="b\"c"" as [key, value] pairs with lower-case keys;
        // quoted values lose their quotes and backslash escapes.
        private static List<String[]> parameters(String value) {
            List<String[]> out = new ArrayList<>();
            int i = value.indexOf(';');
            while (i >= 0 && i < value.length()) {
                i++;
                while (i < value.length() && value.charAt(i) == ' ') {
                    i++;
                }
                int equals = value.indexOf('=', i);
                if (equals < 0) {
                    break;
                }
                String key = value.substring(i, equals).trim().toLowerCase(Locale.ROOT);
                i = equals + 1;
                StringBuilder text = new StringBuilder();
                if (i < value.length() && value.charAt(i) == '"') {
                    i++;
                    while (i < value.length() && value.charAt(i) != '"') {
                        char c = value.charAt(i);
                        if (c == '\\' && i + 1 < value.length()) {
                            c = value.charAt(++i);
                        }
                        text.append(c);
                        i++;
                    }
                    i = value.indexOf(';', i);
                } else {
                    int end = value.indexOf(';', i);
                    text.append(value, i, end < 0 ? value.length() : end);
                    i = end;
                }
                out.add(new String[] {key, text.toString().trim()});
            }
            return out;
        }
    }

    /** A buffered reader of the body that finds delimiters across buffer edges and counts what it read. */
    private static final class Reader {
        private final InputStream in;
        private final byte[] buffer = new byte[BUFFER_BYTES];
        private int start;
        private int end;
        private long count;
        private boolean eof;

        Reader(InputStream in) {
            this.in = in;
        }

        int read() throws IOException {
            if (start == end && !fill()) {
                return -1;
            }
            count++;
            return buffer[start++] & 0xff;
        }

        /**
         * Copies the bytes before the next {@code delimiter} to {@code sink} and consumes the
         * delimiter; false when the body ends first. More than {@code limit} bytes before it fail.
         */
        boolean readUntil(byte[] delimiter, OutputStream sink, long limit) throws IOException {
            long written = 0;
            while (true) {
                int found = indexOf(delimiter);
                int safe = found >= 0 ? found : Math.max(start, end - delimiter.length + 1);
                int length = safe - start;
                if (length > 0) {
                    written += length;
                    if (written > limit) {
                        throw Failure.badRequest("A part of the form is longer than allowed (" + limit + " bytes).");
                    }
                    sink.write(buffer, start, length);
                    count += length;
                    start = safe;
                }
                if (found >= 0) {
                    start += delimiter.length;
                    count += delimiter.length;
                    return true;
                }
                if (!fill()) {
                    return false;
                }
            }
        }

        /** Reads and drops the rest of the body (the epilogue), within the body limit. */
        void drain() throws IOException {
            count += end - start;
            start = end;
            while (fill()) {
                count += end - start;
                start = end;
            }
        }

        // Moves what is left to the front and reads more; false at the end of the body.
        private boolean fill() throws IOException {
            if (eof) {
                return false;
            }
            if (start > 0) {
                System.arraycopy(buffer, start, buffer, 0, end - start);
                end -= start;
                start = 0;
            }
            if (end == buffer.length) {
                return true;
            }
            int got = in.read(buffer, end, buffer.length - end);
            if (got < 0) {
                eof = true;
                return false;
            }
            end += got;
            if (count + (end - start) > MAX_BODY_BYTES) {
                throw Failure.tooLarge("The request is larger than " + (MAX_BODY_BYTES >> 30) + " GiB.");
            }
            return true;
        }

        private int indexOf(byte[] needle) {
            byte first = needle[0];
            int last = end - needle.length;
            outer:
            for (int i = start; i <= last; i++) {
                if (buffer[i] != first) {
                    continue;
                }
                for (int j = 1; j < needle.length; j++) {
                    if (buffer[i + j] != needle[j]) {
                        continue outer;
                    }
                }
                return i;
            }
            return -1;
        }
    }
}
