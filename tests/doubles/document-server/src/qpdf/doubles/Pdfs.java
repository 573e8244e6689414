package qpdf.doubles;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.io.MemoryUsageSetting;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDDocumentCatalog;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.encryption.InvalidPasswordException;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineNode;

/**
 * The PDF work every tool shares: loading an upload with PDFBox's scratch data in temporary files
 * (never the whole document on the heap), saving, replacing the page list, copying pages into
 * another document, writing ZIP answers and running qpdf.
 */
final class Pdfs {
    private static final int MAX_TREE_DEPTH = 64;
    private static final int MAX_OUTLINE_ITEMS = 100_000;

    private Pdfs() {}

    /** PDFBox's scratch data for a document of this request: temporary files in its folder. */
    static MemoryUsageSetting memory(Path folder) {
        return MemoryUsageSetting.setupTempFileOnly().setTempDir(folder.toFile());
    }

    /**
     * Opens an uploaded PDF. A file that is not a PDF, ends before its end-of-file marker, or needs a
     * password fails with a 400 that names the file.
     */
    static PDDocument load(FormReader.Field upload, Path folder) {
        String name = ContentDisposition.baseName(upload.fileName()) + ".pdf";
        try {
            checkFraming(upload.file(), name);
            PDDocument document = PDDocument.load(upload.file().toFile(), "", memory(folder));
            if (document.isEncrypted()) {
                // Opened without a password: only restrictions, which the result does not keep.
                document.setAllSecurityToBeRemoved(true);
            }
            if (document.getNumberOfPages() < 1) {
                document.close();
                throw Failure.badRequest(name + " has no pages.");
            }
            return document;
        } catch (InvalidPasswordException e) {
            throw Failure.badRequest(name + " is password-protected: remove its password first.");
        } catch (IOException e) {
            throw Failure.badRequest(name + " is not a readable PDF (" + e.getMessage() + ").");
        }
    }

    // A PDF starts with its header near the beginning and ends with an end-of-file marker; a
    // truncated upload has lost the marker, which PDFBox's lenient parser would not notice.
    private static void checkFraming(Path file, String name) throws IOException {
        try (RandomAccessFile in = new RandomAccessFile(file.toFile(), "r")) {
            long length = in.length();
            if (length == 0) {
                throw Failure.badRequest(name + " is empty.");
            }
            byte[] head = new byte[(int) Math.min(1024, length)];
            in.readFully(head);
            if (!new String(head, StandardCharsets.ISO_8859_1).contains("%PDF-")) {
                throw Failure.badRequest(name + " is not a PDF.");
            }
            byte[] tail = new byte[(int) Math.min(1024, length)];
            in.seek(length - tail.length);
            in.readFully(tail);
            if (!new String(tail, StandardCharsets.ISO_8859_1).contains("%%EOF")) {
                throw Failure.badRequest(name + " is truncated: it has no end-of-file marker.");
            }
        }
    }

    /** The one file of {@code fieldName} (else a 400). */
    static FormReader.Field oneFile(FormReader.Form form, String fieldName) {
        List<FormReader.Field> files = form.files(fieldName);
        if (files.isEmpty()) {
            throw Failure.badRequest("Required part '" + fieldName + "' is not present.");
        }
        return files.get(0);
    }

    static Path save(PDDocument document, Path folder, String name) throws IOException {
        Path out = Files.createTempFile(folder, name, ".pdf");
        document.save(out.toFile());
        return out;
    }

    /** Gives every page its inherited Resources, MediaBox, CropBox and Rotate as its own entries. */
    static void pinInherited(PDPage page) {
        COSDictionary dict = page.getCOSObject();
        for (COSName key : List.of(COSName.RESOURCES, COSName.MEDIA_BOX, COSName.CROP_BOX, COSName.ROTATE)) {
            if (dict.containsKey(key)) {
                continue;
            }
            COSBase parent = dict.getDictionaryObject(COSName.PARENT);
            for (int depth = 0; parent instanceof COSDictionary node && depth < MAX_TREE_DEPTH; depth++) {
                COSBase value = node.getItem(key);
                if (value != null) {
                    dict.setItem(key, value);
                    break;
                }
                parent = node.getDictionaryObject(COSName.PARENT);
            }
        }
        if (!dict.containsKey(COSName.MEDIA_BOX)) {
            dict.setItem(COSName.MEDIA_BOX, PDRectangle.LETTER.getCOSArray());
        }
    }

    static List<PDPage> pages(PDDocument document) {
        List<PDPage> pages = new ArrayList<>(document.getNumberOfPages());
        for (PDPage page : document.getPages()) {
            pages.add(page);
        }
        return pages;
    }

    /**
     * Makes {@code order} the document's pages, in a fresh flat page tree; a page named twice is
     * copied. Outline entries and links that pointed at pages no longer there lose their targets.
     */
    static void setPages(PDDocument document, List<PDPage> order) {
        if (order.isEmpty()) {
            throw Failure.badRequest("That would remove every page; a PDF needs at least one.");
        }
        for (PDPage page : pages(document)) {
            pinInherited(page);
        }
        Set<COSDictionary> placed = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary root = new COSDictionary();
        root.setItem(COSName.TYPE, COSName.PAGES);
        COSArray kids = new COSArray();
        for (PDPage page : order) {
            COSDictionary dict = page.getCOSObject();
            if (!placed.add(dict)) {
                dict = copyOfPage(dict);
            }
            dict.setItem(COSName.PARENT, root);
            kids.add(dict);
        }
        root.setItem(COSName.KIDS, kids);
        root.setInt(COSName.COUNT, kids.size());
        document.getDocumentCatalog().getCOSObject().setItem(COSName.PAGES, root);
        dropDanglingTargets(document, placed);
    }

    // A second placement of a page: its own dictionary sharing content and resources; annotations
    // are copied and point at the copy; form widgets, which belong to one page, stay with the first.
    private static COSDictionary copyOfPage(COSDictionary original) {
        COSDictionary copy = new COSDictionary(original);
        copy.removeItem(COSName.STRUCT_PARENTS);
        COSBase annots = original.getDictionaryObject(COSName.ANNOTS);
        if (annots instanceof COSArray list) {
            COSArray copied = new COSArray();
            for (int i = 0; i < list.size(); i++) {
                if (list.getObject(i) instanceof COSDictionary annotation
                        && !COSName.WIDGET.equals(annotation.getCOSName(COSName.SUBTYPE))) {
                    COSDictionary clone = new COSDictionary(annotation);
                    clone.setItem(COSName.P, copy);
                    clone.removeItem(COSName.getPDFName("Popup"));
                    copied.add(clone);
                }
            }
            copy.setItem(COSName.ANNOTS, copied);
        }
        return copy;
    }

    /**
     * Copies {@code source} into {@code target} sharing its content, fonts and images (the source
     * document must stay open until the target is saved). Links to pages outside the target and the
     * ties of annotations to the source's page tree and form are cut, so the copy does not drag the
     * source's other pages along.
     */
    static PDPage copyInto(PDDocument target, PDPage source) {
        pinInherited(source);
        COSDictionary copy = new COSDictionary(source.getCOSObject());
        copy.removeItem(COSName.PARENT);
        copy.removeItem(COSName.STRUCT_PARENTS);
        copy.removeItem(COSName.getPDFName("B"));
        COSBase annots = source.getCOSObject().getDictionaryObject(COSName.ANNOTS);
        if (annots instanceof COSArray list) {
            COSArray copied = new COSArray();
            for (int i = 0; i < list.size(); i++) {
                if (list.getObject(i) instanceof COSDictionary annotation) {
                    COSDictionary clone = new COSDictionary(annotation);
                    clone.setItem(COSName.P, copy);
                    clone.removeItem(COSName.getPDFName("Popup"));
                    clone.removeItem(COSName.PARENT);
                    clone.removeItem(COSName.getPDFName("IRT"));
                    if (pointsToAPage(clone.getDictionaryObject(COSName.DEST))) {
                        clone.removeItem(COSName.DEST);
                    }
                    if (clone.getDictionaryObject(COSName.A) instanceof COSDictionary action
                            && pointsToAPage(action.getDictionaryObject(COSName.D))) {
                        clone.removeItem(COSName.A);
                    }
                    copied.add(clone);
                }
            }
            copy.setItem(COSName.ANNOTS, copied);
        }
        PDPage page = new PDPage(copy);
        target.addPage(page);
        return page;
    }

    private static boolean pointsToAPage(COSBase destination) {
        return destination instanceof COSArray array && array.size() > 0 && array.getObject(0) instanceof COSDictionary;
    }

    /** A new document (scratch in {@code folder}) holding copies of {@code pages} of {@code source}. */
    static PDDocument part(PDDocument source, List<PDPage> pages, Path folder, boolean keepInfo) {
        PDDocument part = new PDDocument(memory(folder));
        if (keepInfo) {
            part.setDocumentInformation(source.getDocumentInformation());
        }
        part.setVersion(source.getVersion());
        for (PDPage page : pages) {
            copyInto(part, page);
        }
        return part;
    }

    // Outline entries and links whose target page is gone keep their titles but lose the target.
    private static void dropDanglingTargets(PDDocument document, Set<COSDictionary> kept) {
        PDDocumentCatalog catalog = document.getDocumentCatalog();
        if (catalog.getDocumentOutline() != null) {
            dropDangling(catalog.getDocumentOutline(), kept, new int[] {0},
                    java.util.Collections.newSetFromMap(new IdentityHashMap<>()), 0);
        }
        for (COSDictionary page : kept) {
            if (page.getDictionaryObject(COSName.ANNOTS) instanceof COSArray annots) {
                for (int i = 0; i < annots.size(); i++) {
                    if (annots.getObject(i) instanceof COSDictionary annotation) {
                        if (isDangling(annotation.getDictionaryObject(COSName.DEST), kept)) {
                            annotation.removeItem(COSName.DEST);
                        }
                        if (annotation.getDictionaryObject(COSName.A) instanceof COSDictionary action
                                && isDangling(action.getDictionaryObject(COSName.D), kept)) {
                            annotation.removeItem(COSName.A);
                        }
                    }
                }
            }
        }
    }

    private static void dropDangling(PDOutlineNode node, Set<COSDictionary> kept, int[] seen,
            Set<COSDictionary> visited, int depth) {
        if (depth > MAX_TREE_DEPTH) {
            return;
        }
        for (PDOutlineItem item : node.children()) {
            if (++seen[0] > MAX_OUTLINE_ITEMS || !visited.add(item.getCOSObject())) {
                return;
            }
            COSDictionary dict = item.getCOSObject();
            if (isDangling(dict.getDictionaryObject(COSName.DEST), kept)) {
                dict.removeItem(COSName.DEST);
            }
            if (dict.getDictionaryObject(COSName.A) instanceof COSDictionary action
                    && isDangling(action.getDictionaryObject(COSName.D), kept)) {
                dict.removeItem(COSName.A);
            }
            dropDangling(item, kept, seen, visited, depth + 1);
        }
    }

    private static boolean isDangling(COSBase destination, Set<COSDictionary> kept) {
        return destination instanceof COSArray array && array.size() > 0
                && array.getObject(0) instanceof COSDictionary page && !kept.contains(page);
    }

    /** A ZIP of {@code entries} (name, file) in this order; names are made unique. */
    static Path zip(Path folder, List<Map.Entry<String, Path>> entries) throws IOException {
        Path out = Files.createTempFile(folder, "answer", ".zip");
        Set<String> used = new HashSet<>();
        try (ZipOutputStream zip = new ZipOutputStream(Files.newOutputStream(out))) {
            for (Map.Entry<String, Path> entry : entries) {
                String name = entry.getKey();
                int dot = name.lastIndexOf('.');
                String stem = dot > 0 ? name.substring(0, dot) : name;
                String extension = dot > 0 ? name.substring(dot) : "";
                for (int n = 2; !used.add(name); n++) {
                    name = stem + " (" + n + ")" + extension;
                }
                zip.putNextEntry(new ZipEntry(name));
                Files.copy(entry.getValue(), zip);
                zip.closeEntry();
            }
        }
        return out;
    }

    /**
     * Runs qpdf with these arguments (an argument list, never a shell line). Exit 0, or 3 for
     * warnings with the output written, succeeds.
     */
    static void qpdf(Path folder, List<String> arguments) throws IOException {
        List<String> command = new ArrayList<>();
        command.add("qpdf");
        command.addAll(arguments);
        Path log = Files.createTempFile(folder, "qpdf", ".log");
        Process process;
        try {
            process = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(log.toFile()).start();
        } catch (IOException e) {
            throw new IOException("qpdf cannot be started (is it installed?): " + e.getMessage(), e);
        }
        try {
            if (!process.waitFor(10, TimeUnit.MINUTES)) {
                process.destroyForcibly();
                throw new IOException("qpdf took longer than ten minutes");
            }
        } catch (InterruptedException e) {
            process.destroyForcibly();
            Thread.currentThread().interrupt();
            throw new IOException("interrupted while qpdf ran", e);
        }
        int code = process.exitValue();
        if (code != 0 && code != 3) {
            String output;
            try (InputStream in = Files.newInputStream(log)) {
                output = new String(in.readNBytes(2000), StandardCharsets.UTF_8);
            }
            throw new IOException("qpdf failed with exit code " + code + ": " + output.strip());
        }
    }

    /** Counts what a save writes, to learn a document's size without keeping it. */
    static long savedSize(PDDocument document) throws IOException {
        CountingStream counter = new CountingStream();
        document.save(counter);
        return counter.count;
    }

    private static final class CountingStream extends OutputStream {
        long count;

        @Override
        public void write(int b) {
            count++;
        }

        @Override
        public void write(byte[] b, int off, int len) {
            count += len;
        }
    }
}
