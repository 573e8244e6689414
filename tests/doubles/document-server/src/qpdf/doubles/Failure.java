package qpdf.doubles;

/**
 * A request the double refuses: the status and the plain text the web UI shows as the error.
 * A 422 for a merge carries the JSON body that names the faulty files instead.
 */
final class Failure extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int status;
    private final String contentType;
    private final String body;

    private Failure(int status, String contentType, String body, String message) {
        super(message, null, false, false);
        this.status = status;
        this.contentType = contentType;
        this.body = body;
    }

    static Failure badRequest(String message) {
        return new Failure(400, Reply.TEXT, message, message);
    }

    static Failure tooLarge(String message) {
        return new Failure(413, Reply.TEXT, message, message);
    }

    /** 422 naming the client's ids of the files that could not be read. */
    static Failure unreadableFiles(java.util.List<String> clientFileIds, String message) {
        String json = new Json.Obj()
                .put("errorFileIds", Json.strings(clientFileIds))
                .put("message", Json.string(message))
                .toString();
        return new Failure(422, "application/json", json, message);
    }

    int status() {
        return status;
    }

    Reply reply() {
        return Reply.bytes(status, contentType, body.getBytes(java.nio.charset.StandardCharsets.UTF_8), null);
    }
}
