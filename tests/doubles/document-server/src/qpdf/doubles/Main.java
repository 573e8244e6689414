package qpdf.doubles;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.OffsetDateTime;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;

/**
 * Stand-in for the local document server: binds where the launch arguments say, announces its port
 * on standard output the way the real server does, answers the readiness endpoint and records what it
 * received. It runs until it is killed or told to exit; closing its standard input does not stop it.
 */
public final class Main {
    static final String APP_CONFIG_PATH = "/api/v1/config/app-config";
    static final String FOOTER_INFO_PATH = "/api/v1/ui-data/footer-info";
    static final String SCRIPT_PREFIX = "/__double/";

    private Main() {}

    public static void main(String[] args) {
        Settings settings;
        try {
            settings = Settings.read(System.getProperties(), System.getenv());
        } catch (IllegalArgumentException e) {
            System.err.println("ERROR " + e.getMessage());
            System.exit(2);
            return;
        }

        try {
            if (settings.recordFile() != null) {
                Recorder.writeLaunchRecord(settings.recordFile(), args);
            }
        } catch (IOException e) {
            System.err.println("ERROR cannot write the launch record: " + e);
            System.exit(1);
        }

        HttpServer server;
        try {
            server = HttpServer.create(
                    new InetSocketAddress(InetAddress.getByName(settings.address()), settings.port()), 50);
        } catch (IOException e) {
            System.err.println("ERROR Web server failed to start on " + settings.address() + ":" + settings.port());
            e.printStackTrace();
            System.exit(1);
            return;
        }
        long startedAt = System.nanoTime();
        Recorder recorder = new Recorder(settings.requestsFile());
        RemovePassword removePassword = new RemovePassword();
        ToolRoutes tools = new ToolRoutes(recorder);
        server.createContext("/", exchange -> {
            if (!tools.handle(exchange)) {
                handle(exchange, settings, startedAt, recorder, removePassword);
            }
        });
        server.setExecutor(Executors.newCachedThreadPool());
        server.start();

        int port = server.getAddress().getPort();
        // The log and the records are complete before the port line goes out: a test that has seen it
        // may read them at once.
        writeLog(settings.logFile(), port);
        PrintStream out = System.out;
        if (!settings.silent()) {
            out.println("running on port: " + port);
        }
        out.println("Started QVPDFApplication in 0.1 seconds");
        settings.extraStdout().forEach(out::println);
        out.flush();
        settings.extraStderr().forEach(System.err::println);
        System.err.flush();

        if (settings.exitCode() != null) {
            int code = settings.exitCode();
            Executors.newSingleThreadScheduledExecutor(runnable -> {
                Thread thread = new Thread(runnable, "exit");
                thread.setDaemon(true);
                return thread;
            }).schedule(() -> {
                System.out.flush();
                System.err.flush();
                Runtime.getRuntime().halt(code);
            }, settings.exitAfterMs(), TimeUnit.MILLISECONDS);
        }
    }

    private static void handle(HttpExchange exchange, Settings settings, long startedAt, Recorder recorder,
            RemovePassword removePassword) {
        try {
            byte[] body = exchange.getRequestBody().readAllBytes();
            String path = exchange.getRequestURI().getPath();
            if (path.startsWith(SCRIPT_PREFIX)) {
                script(exchange, path, body, removePassword);
                return;
            }
            String boundary = Multipart.boundary(exchange.getRequestHeaders().getFirst("Content-Type"));
            List<Multipart.Part> form = null;
            if (boundary != null) {
                try {
                    form = Multipart.parse(body, boundary);
                } catch (IllegalArgumentException e) {
                    form = null;
                }
            }
            recorder.recordRequest(exchange, body.length, form);

            if (path.equals(RemovePassword.PATH)) {
                if (!exchange.getRequestMethod().equals("POST")) {
                    exchange.getResponseHeaders().set("Allow", "POST");
                    send(exchange, 405, new Json.Obj()
                            .put("status", "405")
                            .put("error", Json.string("Method Not Allowed"))
                            .put("path", Json.string(path))
                            .toString());
                } else if (form == null) {
                    send(exchange, 400, new Json.Obj()
                            .put("status", "400")
                            .put("error", Json.string("Bad Request"))
                            .put("message", Json.string("The request is not a multipart form."))
                            .put("path", Json.string(path))
                            .toString());
                } else {
                    RemovePassword.Answer answer = removePassword.answer(form);
                    sendBytes(exchange, answer.status(), answer.contentType(), answer.body());
                }
            } else if (!path.equals(APP_CONFIG_PATH) && !path.equals(FOOTER_INFO_PATH)) {
                send(exchange, 404, new Json.Obj()
                        .put("status", "404")
                        .put("error", Json.string("Not Found"))
                        .put("path", Json.string(path))
                        .toString());
            } else if (!exchange.getRequestMethod().equals("GET")) {
                exchange.getResponseHeaders().set("Allow", "GET");
                send(exchange, 405, new Json.Obj()
                        .put("status", "405")
                        .put("error", Json.string("Method Not Allowed"))
                        .put("path", Json.string(path))
                        .toString());
            } else if (path.equals(FOOTER_INFO_PATH)) {
                // A local server without analytics or legal links configured.
                send(exchange, 200, "{}");
            } else {
                long elapsedMs = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - startedAt);
                send(exchange, 200, appConfig(elapsedMs >= settings.readyAfterMs()));
            }
        } catch (IOException | RuntimeException e) {
            e.printStackTrace();
        } finally {
            exchange.close();
        }
    }

    // POST /__double/remove-password with a body of answer names (separated by commas or line
    // breaks) queues the next answers of that endpoint. Not recorded: it is the test talking.
    private static void script(HttpExchange exchange, String path, byte[] body, RemovePassword removePassword)
            throws IOException {
        if (!exchange.getRequestMethod().equals("POST") || !path.equals(SCRIPT_PREFIX + "remove-password")) {
            send(exchange, 404, new Json.Obj().put("status", "404").put("path", Json.string(path)).toString());
            return;
        }
        List<String> names = new ArrayList<>();
        for (String name : new String(body, StandardCharsets.UTF_8).split("[,\\n]")) {
            if (!name.isBlank()) {
                names.add(name.trim());
            }
        }
        try {
            removePassword.script(names);
        } catch (IllegalArgumentException e) {
            send(exchange, 400, new Json.Obj().put("status", "400")
                    .put("message", Json.string("unknown answer: " + e.getMessage())).toString());
            return;
        }
        exchange.sendResponseHeaders(204, -1);
    }

    // The members the web UI reads at start-up, with what a fresh local server would answer.
    static String appConfig(boolean ready) {
        return new Json.Obj()
                .put("enableLogin", "false")
                .put("languages", "[]")
                .put("defaultLocale", Json.string("en-GB"))
                .put("defaultHideUnavailableTools", "false")
                .put("defaultHideUnavailableConversions", "false")
                .put("logoStyle", Json.string("modern"))
                .put("dependenciesReady", Boolean.toString(ready))
                .toString();
    }

    private static void send(HttpExchange exchange, int status, String json) throws IOException {
        sendBytes(exchange, status, "application/json", json.getBytes(StandardCharsets.UTF_8));
    }

    private static void sendBytes(HttpExchange exchange, int status, String type, byte[] body) throws IOException {
        exchange.getResponseHeaders().set("Content-Type", type);
        exchange.sendResponseHeaders(status, body.length == 0 ? -1 : body.length);
        if (body.length == 0) {
            return;
        }
        try (OutputStream stream = exchange.getResponseBody()) {
            stream.write(body);
        }
    }

    // A log that cannot be written is reported and the server goes on, as a logging framework would.
    private static void writeLog(Path file, int port) {
        if (file == null) {
            return;
        }
        String prefix = OffsetDateTime.now() + "  INFO " + ProcessHandle.current().pid() + " --- [main] QVPDFApplication : ";
        String text = prefix + "running on port: " + port + "\n" + prefix + "Started QVPDFApplication in 0.1 seconds\n";
        try {
            Path parent = file.toAbsolutePath().getParent();
            if (parent != null) {
                Files.createDirectories(parent);
            }
            Files.writeString(file, text, StandardCharsets.UTF_8, StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        } catch (IOException e) {
            System.err.println("ERROR cannot write the log file " + file + ": " + e);
        }
    }
}
