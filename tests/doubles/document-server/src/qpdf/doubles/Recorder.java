package qpdf.doubles;

import com.sun.net.httpserver.HttpExchange;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Writes down what the double received, for tests to read back: how it was launched, and every
 * HTTP request. Every file is replaced whole (temporary file, then rename), so a reader polling for
 * it sees either nothing, the previous content or the new content, never part of a write.
 */
final class Recorder {
    private final Path requestsFile;
    private final Object requestsLock = new Object();

    Recorder(Path requestsFile) {
        this.requestsFile = requestsFile;
    }

    /**
     * The launch record: the process id, the working directory, the whole environment and the command
     * line after the java launcher. "argv" rebuilds that command line in order: the JVM's input
     * arguments (the -X, -XX and -D options), then "-jar" and the JAR path as given (for a launch with
     * -jar), or the main class name (for a launch from a class path), then the main arguments.
     */
    static void writeLaunchRecord(Path file, String[] mainArgs) throws IOException {
        List<String> jvmArgs = ManagementFactory.getRuntimeMXBean().getInputArguments();
        String javaCommand = System.getProperty("sun.java.command", "");
        String jar = launchedJar(javaCommand);

        List<String> argv = new ArrayList<>(jvmArgs);
        if (jar != null) {
            argv.add("-jar");
            argv.add(jar);
        } else {
            argv.add(Main.class.getName());
        }
        argv.addAll(List.of(mainArgs));

        String record = new Json.Obj()
                .put("pid", Long.toString(ProcessHandle.current().pid()))
                .put("cwd", Json.string(System.getProperty("user.dir")))
                .put("argv", Json.strings(argv))
                .put("args", new Json.Obj()
                        .put("jvm", Json.strings(jvmArgs))
                        .put("jar", Json.string(jar))
                        .put("main", Json.strings(List.of(mainArgs)))
                        .put("javaCommand", Json.string(javaCommand))
                        .toString())
                .put("env", Json.stringMap(new TreeMap<>(System.getenv())))
                .toString();
        replace(file, record + "\n");
    }

    // With -jar the class path is exactly the JAR argument and the launcher's command text starts with
    // it; with a class path launch the command text starts with the main class name instead.
    private static String launchedJar(String javaCommand) {
        String classPath = System.getProperty("java.class.path", "");
        if (!classPath.isEmpty() && (javaCommand.equals(classPath) || javaCommand.startsWith(classPath + " "))) {
            return classPath;
        }
        return null;
    }

    /** Form fields whose values never reach the log; a non-empty value shows as "***". */
    static final java.util.Set<String> MASKED_FIELDS = java.util.Set.of("password", "ownerPassword");

    /**
     * Adds one line for this request: method, raw path and query, headers (lower-case names), body size
     * and, for a multipart form, its fields in order: name, then the file name, type and size of a
     * file, or the (masked) text value of any other field.
     */
    void recordRequest(HttpExchange exchange, long bodySize, List<Multipart.Part> form) throws IOException {
        List<String> fields = null;
        if (form != null) {
            fields = new ArrayList<>();
            for (Multipart.Part part : form) {
                fields.add(field(part.name(), part.isFile() ? part.fileName() : null, part.contentType(),
                        part.data().length, part.isFile() ? null : part.text()));
            }
        }
        record(exchange, bodySize, fields);
    }

    /** The same line for a form read by {@link FormReader}. */
    void recordForm(HttpExchange exchange, long bodySize, List<FormReader.Field> form) throws IOException {
        List<String> fields = null;
        if (form != null) {
            fields = new ArrayList<>();
            for (FormReader.Field part : form) {
                fields.add(field(part.name(), part.fileName(), part.contentType(), part.size(), part.value()));
            }
        }
        record(exchange, bodySize, fields);
    }

    private static String field(String name, String fileName, String type, long size, String value) {
        Json.Obj field = new Json.Obj().put("name", Json.string(name));
        if (fileName != null) {
            field.put("fileName", Json.string(fileName));
        }
        if (type != null) {
            field.put("type", Json.string(type));
        }
        if (fileName != null) {
            field.put("size", Long.toString(size));
        } else {
            field.put("value", Json.string(MASKED_FIELDS.contains(name) && !value.isEmpty() ? "***" : value));
        }
        return field.toString();
    }

    private void record(HttpExchange exchange, long bodySize, List<String> fields) throws IOException {
        if (requestsFile == null) {
            return;
        }
        Map<String, String> headers = new TreeMap<>();
        exchange.getRequestHeaders().forEach((name, values) ->
                headers.merge(name.toLowerCase(java.util.Locale.ROOT), String.join(", ", values),
                        (a, b) -> a + ", " + b));
        Json.Obj entry = new Json.Obj()
                .put("method", Json.string(exchange.getRequestMethod()))
                .put("path", Json.string(exchange.getRequestURI().getRawPath()))
                .put("query", Json.string(exchange.getRequestURI().getRawQuery()))
                .put("headers", Json.stringMap(headers))
                .put("bodySize", Long.toString(bodySize));
        if (fields != null) {
            entry.put("form", "[" + String.join(",", fields) + "]");
        }
        String line = entry.toString();
        synchronized (requestsLock) {
            String before;
            try {
                before = Files.readString(requestsFile, StandardCharsets.UTF_8);
            } catch (NoSuchFileException e) {
                before = "";
            }
            replace(requestsFile, before + line + "\n");
        }
    }

    private static void replace(Path file, String content) throws IOException {
        Path target = file.toAbsolutePath();
        Path temp = target.resolveSibling(
                "." + target.getFileName() + "." + ProcessHandle.current().pid() + ".tmp");
        Files.writeString(temp, content, StandardCharsets.UTF_8);
        Files.move(temp, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    }
}
