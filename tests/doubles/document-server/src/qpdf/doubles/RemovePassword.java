package qpdf.doubles;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.encryption.InvalidPasswordException;

/**
 * POST /api/v1/security/remove-password: opens the uploaded PDF with the given password in PDFBox,
 * removes all security and answers the PDF. Tests may script the next answers instead (see
 * {@link #script}).
 */
final class RemovePassword {
    static final String PATH = "/api/v1/security/remove-password";

    /** An answer: status, content type and body. */
    record Answer(int status, String contentType, byte[] body) {}

    /** Scripted answers, used in order before any real one. */
    enum Scripted { EMPTY, HTML, ENCRYPTED, UNAVAILABLE }

    private final Deque<Scripted> script = new ArrayDeque<>();

    /** Queues answers named "empty", "html", "encrypted" (the upload unchanged) or "unavailable" (503). */
    synchronized void script(List<String> names) {
        for (String name : names) {
            script.add(Scripted.valueOf(name.trim().toUpperCase(java.util.Locale.ROOT)));
        }
    }

    private synchronized Scripted nextScripted() {
        return script.poll();
    }

    Answer answer(List<Multipart.Part> form) {
        Multipart.Part file = null;
        String password = null;
        for (Multipart.Part part : form) {
            if (part.name().equals("fileInput") && part.isFile()) {
                file = part;
            } else if (part.name().equals("password") && !part.isFile()) {
                password = part.text();
            }
        }
        if (file == null) {
            return error(400, "Bad Request", "Required part 'fileInput' is not present.");
        }
        Scripted scripted = nextScripted();
        if (scripted != null) {
            return switch (scripted) {
                case EMPTY -> new Answer(200, "application/pdf", new byte[0]);
                case HTML -> new Answer(200, "text/html", "<!doctype html><html><body>Login</body></html>"
                        .getBytes(java.nio.charset.StandardCharsets.UTF_8));
                case ENCRYPTED -> new Answer(200, "application/pdf", file.data());
                case UNAVAILABLE -> error(503, "Service Unavailable", "The server is busy.");
            };
        }
        try (PDDocument document = PDDocument.load(file.data(), password == null ? "" : password)) {
            document.setAllSecurityToBeRemoved(true);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            document.save(out);
            return new Answer(200, "application/pdf", out.toByteArray());
        } catch (InvalidPasswordException e) {
            // The real server fails a wrong password as an internal error.
            return error(500, "Internal Server Error", "Cannot decrypt PDF, the password is incorrect");
        } catch (IOException e) {
            return error(400, "Bad Request", "The file is not a readable PDF");
        }
    }

    private static Answer error(int status, String reason, String message) {
        String json = new Json.Obj()
                .put("status", Integer.toString(status))
                .put("error", Json.string(reason))
                .put("message", Json.string(message))
                .put("path", Json.string(PATH))
                .toString();
        return new Answer(status, "application/json", json.getBytes(java.nio.charset.StandardCharsets.UTF_8));
    }
}
