package qpdf.doubles;

import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.Properties;

/**
 * What the double is told at start: the system properties the real server reads (as a Spring Boot
 * application would) and the QPDF_DOUBLE_* environment variables through which tests steer it.
 */
record Settings(
        String address,
        int port,
        Path logFile,
        long readyAfterMs,
        Path recordFile,
        Path requestsFile,
        List<String> extraStdout,
        List<String> extraStderr,
        boolean silent,
        Integer exitCode,
        long exitAfterMs) {

    static Settings read(Properties props, Map<String, String> env) {
        String exitCodeText = env.get("QPDF_DOUBLE_EXIT_CODE");
        String exitAfterText = env.get("QPDF_DOUBLE_EXIT_AFTER_MS");
        Integer exitCode = null;
        if (exitCodeText != null || exitAfterText != null) {
            exitCode = exitCodeText == null ? 0 : parseInt("QPDF_DOUBLE_EXIT_CODE", exitCodeText);
        }
        return new Settings(
                props.getProperty("server.address", "127.0.0.1"),
                parsePort(props.getProperty("server.port", "8080")),
                logFile(props.getProperty("logging.file.path"), props.getProperty("logging.file.name")),
                parseMillis("QPDF_DOUBLE_READY_AFTER_MS", env.getOrDefault("QPDF_DOUBLE_READY_AFTER_MS", "0")),
                optionalPath(env.get("QPDF_DOUBLE_RECORD")),
                optionalPath(env.get("QPDF_DOUBLE_REQUESTS")),
                lines(env.get("QPDF_DOUBLE_STDOUT")),
                lines(env.get("QPDF_DOUBLE_STDERR")),
                "1".equals(env.get("QPDF_DOUBLE_SILENT")),
                exitCode,
                exitAfterText == null ? 0 : parseMillis("QPDF_DOUBLE_EXIT_AFTER_MS", exitAfterText));
    }

    // A file name alone lands in the working directory, a folder alone gets Spring Boot's default
    // "spring.log", and both together put the named file in that folder.
    private static Path logFile(String folder, String name) {
        if (name != null && !name.isEmpty()) {
            return folder == null || folder.isEmpty() ? Path.of(name) : Path.of(folder).resolve(name);
        }
        return folder == null || folder.isEmpty() ? null : Path.of(folder, "spring.log");
    }

    private static Path optionalPath(String text) {
        return text == null || text.isEmpty() ? null : Path.of(text);
    }

    private static List<String> lines(String text) {
        return text == null || text.isEmpty() ? List.of() : List.of(text.split("\n", -1));
    }

    private static int parsePort(String text) {
        int port = parseInt("server.port", text);
        if (port < 0 || port > 65535) {
            throw new IllegalArgumentException("server.port out of range: " + text);
        }
        return port;
    }

    private static long parseMillis(String name, String text) {
        long value = parseInt(name, text);
        if (value < 0) {
            throw new IllegalArgumentException(name + " must not be negative: " + text);
        }
        return value;
    }

    private static int parseInt(String name, String text) {
        try {
            return Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException(name + " is not a whole number: " + text);
        }
    }
}
