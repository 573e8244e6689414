package qpdf.doubles;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

/** Per-request scratch folders in the system's temporary directory, removed when the request ends. */
final class Scratch {
    private Scratch() {}

    static Path folder() throws IOException {
        return Files.createTempDirectory("qpdf-double-");
    }

    static void delete(Path folder) {
        if (folder == null) {
            return;
        }
        try (Stream<Path> walk = Files.walk(folder)) {
            walk.sorted(Comparator.reverseOrder()).forEach(path -> {
                try {
                    Files.deleteIfExists(path);
                } catch (IOException ignored) {
                    // A file still open elsewhere is left to the system's cleaner.
                }
            });
        } catch (IOException ignored) {
            // Already gone.
        }
    }
}
