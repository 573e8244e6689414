package qpdf.doubles;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The form reader fed the same bodies in reads of every size, so that boundaries, header ends
 * and line breaks fall across the edges of what one read returns. Prints each failure and exits 1
 * when there is one.
 */
public final class FormReaderTest {
    private static final String BOUNDARY = "XyZ-boundary";
    private static final List<String> failures = new ArrayList<>();

    private FormReaderTest() {}

    /** Gives at most {@code step} bytes a read, as a slow network would. */
    private static final class Trickle extends InputStream {
        private final ByteArrayInputStream in;
        private final int step;

        Trickle(byte[] bytes, int step) {
            this.in = new ByteArrayInputStream(bytes);
            this.step = step;
        }

        @Override
        public int read() {
            return in.read();
        }

        @Override
        public int read(byte[] b, int off, int len) {
            return in.read(b, off, Math.min(len, step));
        }
    }

    public static void main(String[] args) throws IOException {
        // File bytes full of near-delimiters: a line break, dashes, the boundary without its line
        // break, the line break and dashes without the boundary, and a last byte of "\r".
        ByteArrayOutputStream file = new ByteArrayOutputStream();
        for (int i = 0; i < 9000; i++) {
            file.writeBytes(("line " + i + "\r\n--" + (i % 3 == 0 ? "XyZ" : "") + "\r\n-\r--" + BOUNDARY + "\n")
                    .getBytes(StandardCharsets.ISO_8859_1));
        }
        file.write('\r');
        byte[] fileBytes = file.toByteArray();
        String text = "value with \r\n a line break and -- dashes";
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        body.writeBytes(("preamble\r\n--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"first\"\r\n\r\n" + text
                + "\r\n--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"fileInput\"; filename=\"a \\\"b\\\".pdf\""
                + "\r\nContent-Type: application/pdf\r\n\r\n").getBytes(StandardCharsets.UTF_8));
        body.writeBytes(fileBytes);
        body.writeBytes(("\r\n--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n--" + BOUNDARY
                + "\r\nContent-Disposition: form-data; name=\"named\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\r\n\r\nx\r\n--"
                + BOUNDARY + "--\r\nepilogue").getBytes(StandardCharsets.UTF_8));
        byte[] bytes = body.toByteArray();

        for (int step : new int[] {1, 2, 3, 5, 7, 13, 64, 1000, 4099, 65535, 65536, 65537, 200_000, bytes.length}) {
            Path folder = Scratch.folder();
            try (FormReader.Form form = FormReader.read(new Trickle(bytes, step), BOUNDARY, folder)) {
                String at = "reads of " + step + ": ";
                List<FormReader.Field> fields = form.fields();
                check(fields.size() == 4, at + "4 fields, got " + fields.size());
                if (fields.size() != 4) {
                    continue;
                }
                check(fields.get(0).name().equals("first") && text.equals(fields.get(0).value()), at + "first text field");
                FormReader.Field upload = fields.get(1);
                check(upload.fileName().equals("a \"b\".pdf"), at + "file name " + upload.fileName());
                check("application/pdf".equals(upload.contentType()), at + "content type");
                check(upload.size() == fileBytes.length, at + "file size " + upload.size() + " of " + fileBytes.length);
                check(java.util.Arrays.equals(Files.readAllBytes(upload.file()), fileBytes), at + "file bytes");
                check("".equals(fields.get(2).value()), at + "empty field");
                check(fields.get(3).fileName().equals("résumé.pdf"), at + "extended file name " + fields.get(3).fileName());
                check(form.bodySize() == bytes.length, at + "body size " + form.bodySize());
            } catch (Failure e) {
                check(false, "reads of " + step + ": refused: " + e.getMessage());
            }
            check(!Files.exists(folder), "reads of " + step + ": the folder goes with the form");
        }

        // Refusals, whatever the read size.
        String[][] refusals = {
            {"--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end", "ends inside the part"},
            {"--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"a\"", "ends inside the headers"},
            {"--" + BOUNDARY + "junk", "malformed after a boundary"},
            {"no boundary at all", "boundary never appears"},
            {"--" + BOUNDARY + "\r\nContent-Type: text/plain\r\n\r\nx\r\n--" + BOUNDARY + "--", "no Content-Disposition"},
            {"--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + "a".repeat(FormReader.MAX_TEXT_BYTES + 1)
                    + "\r\n--" + BOUNDARY + "--", "longer than allowed"},
            {("--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n").repeat(FormReader.MAX_PARTS + 1)
                    + "--" + BOUNDARY + "--", "more than 1000 parts"},
        };
        for (String[] refusal : refusals) {
            for (int step : new int[] {1, 7, 65536}) {
                Path folder = Scratch.folder();
                try {
                    FormReader.read(new Trickle(refusal[0].getBytes(StandardCharsets.UTF_8), step), BOUNDARY, folder);
                    check(false, "accepted: " + refusal[1]);
                } catch (Failure e) {
                    check(e.getMessage().contains(refusal[1]), "refused with \"" + e.getMessage() + "\", not " + refusal[1]);
                } finally {
                    Scratch.delete(folder);
                }
            }
        }

        failures.forEach(System.err::println);
        System.out.println(failures.isEmpty() ? "FormReaderTest passed" : failures.size() + " failures");
        System.exit(failures.isEmpty() ? 0 : 1);
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            failures.add("FAILED: " + what);
        }
    }
}
