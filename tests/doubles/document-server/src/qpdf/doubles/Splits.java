package qpdf.doubles;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.multipdf.LayerUtility;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineNode;
import org.apache.pdfbox.text.PDFTextStripper;
import org.apache.pdfbox.util.Matrix;

/** The six split endpoints. Each answers a ZIP of PDFs, never an empty one. */
final class Splits {
    /** Text whose presence marks a page as a divider sheet. */
    static final String DIVIDER_MARKER = "QUORVANE SPLIT DIVIDER";
    static final String DIVIDER_FILE_NAME = "Auto Splitter Divider (with instructions).pdf";
    static final int MAX_SECTION_PAGES = 10_000;
    static final int MAX_POSTER_FACTOR = 10;
    private static final int MAX_BOOKMARK_LEVEL = 32;
    private static final int MAX_OUTLINE_ITEMS = 100_000;
    private static final int MAX_TITLE_CHARS = 60;

    private Splits() {}

    /** split-pages: a new document starts after each page named in pageNumbers. */
    static Reply byPages(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        String selection = Params.required(form, "pageNumbers");
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            List<Integer> ends = new ArrayList<>(PageList.parseSet(selection, pages.size()));
            if (ends.isEmpty()) {
                throw Failure.badRequest("None of the pages given exist in this " + pages.size() + "-page document.");
            }
            if (ends.get(ends.size() - 1) != pages.size()) {
                ends.add(pages.size());
            }
            List<List<PDPage>> parts = new ArrayList<>();
            int start = 0;
            for (int end : ends) {
                parts.add(pages.subList(start, end));
                start = end;
            }
            return zipParts(document, parts, numbered(file, parts.size()), folder, file, true);
        }
    }

    /** split-pdf-by-sections: pages cut into a grid of (horizontal + 1) rows by (vertical + 1) columns. */
    static Reply bySections(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        int horizontal = Params.integer(form, "horizontalDivisions", null, 0, 300);
        int vertical = Params.integer(form, "verticalDivisions", null, 0, 300);
        boolean merge = Params.bool(form, "merge", false);
        String mode = Params.text(form, "splitMode", "SPLIT_ALL").strip().toUpperCase(Locale.ROOT);
        int rows = horizontal + 1;
        int columns = vertical + 1;
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            int n = pages.size();
            boolean[] split = new boolean[n + 1];
            switch (mode) {
                case "", "SPLIT_ALL" -> java.util.Arrays.fill(split, 1, n + 1, true);
                case "SPLIT_ALL_EXCEPT_FIRST" -> java.util.Arrays.fill(split, 2, n + 1, true);
                case "SPLIT_ALL_EXCEPT_LAST" -> java.util.Arrays.fill(split, 1, n, true);
                case "SPLIT_ALL_EXCEPT_FIRST_AND_LAST" -> java.util.Arrays.fill(split, 2, Math.max(2, n), true);
                case "CUSTOM" -> {
                    for (int page : PageList.parseSet(Params.required(form, "pageNumbers"), n)) {
                        split[page] = true;
                    }
                }
                default -> throw Failure.badRequest("Unknown splitMode \"" + Params.shorten(mode) + "\".");
            }
            long total = 0;
            for (int i = 1; i <= n; i++) {
                total += split[i] ? (long) rows * columns : 1;
            }
            if (total > MAX_SECTION_PAGES) {
                throw Failure.badRequest("That would make " + total + " pages; at most " + MAX_SECTION_PAGES + " are allowed.");
            }
            String base = ContentDisposition.baseName(file.fileName());
            List<Map.Entry<String, Path>> entries = new ArrayList<>();
            PDDocument target = merge ? Pdfs.part(document, List.of(), folder, true) : null;
            try {
                for (int i = 0; i < n; i++) {
                    PDDocument into = merge ? target : Pdfs.part(document, List.of(), folder, true);
                    try {
                        addSections(into, pages.get(i), split[i + 1] ? rows : 1, split[i + 1] ? columns : 1);
                        if (!merge) {
                            entries.add(Map.entry(base + "_" + (i + 1) + ".pdf", Pdfs.save(into, folder, "page")));
                        }
                    } finally {
                        if (!merge) {
                            into.close();
                        }
                    }
                }
                if (merge) {
                    entries.add(Map.entry(base + "_sections.pdf", Pdfs.save(target, folder, "sections")));
                }
            } finally {
                if (target != null) {
                    target.close();
                }
            }
            return Reply.zip(Pdfs.zip(folder, entries), base + "_sections.zip");
        }
    }

    // The page's cells in reading order as it is shown, each a copy of the page cropped to it.
    private static void addSections(PDDocument target, PDPage page, int rows, int columns) {
        float width = Geometry.displayWidth(page);
        float height = Geometry.displayHeight(page);
        for (int row = 0; row < rows; row++) {
            for (int column = 0; column < columns; column++) {
                PDPage copy = Pdfs.copyInto(target, page);
                if (rows == 1 && columns == 1) {
                    continue;
                }
                float x0 = width * column / columns;
                float x1 = width * (column + 1) / columns;
                float y1 = height - height * row / rows;
                float y0 = height - height * (row + 1) / rows;
                PDRectangle cell = Geometry.toUser(page, x0, y0, x1, y1);
                copy.setMediaBox(cell);
                copy.setCropBox(cell);
            }
        }
    }

    /** split-by-size-or-count: splitType 0 by size ("10MB"), 1 pages per document, 2 number of documents. */
    static Reply bySizeOrCount(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        int type = Params.integer(form, "splitType", null, 0, 2);
        String value = Params.required(form, "splitValue");
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            int n = pages.size();
            List<List<PDPage>> parts = new ArrayList<>();
            if (type == 0) {
                long limit = Params.size("splitValue", value);
                List<PDPage> current = new ArrayList<>();
                long currentSize = 0;
                for (PDPage page : pages) {
                    long size;
                    try (PDDocument single = Pdfs.part(document, List.of(page), folder, false)) {
                        size = Pdfs.savedSize(single);
                    }
                    // Shared fonts and images count once per page here, so a part never outgrows the
                    // limit unless one page alone does.
                    if (!current.isEmpty() && currentSize + size > limit) {
                        parts.add(current);
                        current = new ArrayList<>();
                        currentSize = 0;
                    }
                    current.add(page);
                    currentSize += size;
                }
                parts.add(current);
            } else {
                int count = Params.integer(form, "splitValue", null, 1, Integer.MAX_VALUE);
                int perPart;
                if (type == 1) {
                    perPart = count;
                    for (int start = 0; start < n; start += perPart) {
                        parts.add(pages.subList(start, Math.min(n, start + perPart)));
                    }
                } else {
                    int documents = Math.min(count, n);
                    int start = 0;
                    for (int i = 0; i < documents; i++) {
                        int length = n / documents + (i < n % documents ? 1 : 0);
                        parts.add(pages.subList(start, start + length));
                        start += length;
                    }
                }
            }
            return zipParts(document, parts, numbered(file, parts.size()), folder, file, true);
        }
    }

    /**
     * split-pdf-by-chapters: a document per outline entry down to bookmarkLevel (1 and 0 are the top
     * level), each running to the page before the next entry's. Pages before the first entry form
     * a document of their own. Without allowDuplicates, entries on the same page share one document.
     */
    static Reply byChapters(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        int level = Math.max(1, Params.integer(form, "bookmarkLevel", 1, 0, MAX_BOOKMARK_LEVEL));
        boolean includeMetadata = Params.bool(form, "includeMetadata", false);
        boolean allowDuplicates = Params.bool(form, "allowDuplicates", false);
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            Map<COSDictionary, Integer> index = new IdentityHashMap<>();
            for (int i = 0; i < pages.size(); i++) {
                index.put(pages.get(i).getCOSObject(), i);
            }
            List<Map.Entry<String, Integer>> chapters = new ArrayList<>();
            if (document.getDocumentCatalog().getDocumentOutline() != null) {
                collectChapters(document, document.getDocumentCatalog().getDocumentOutline(), 1, level, index, chapters,
                        Collections.newSetFromMap(new IdentityHashMap<>()));
            }
            if (chapters.isEmpty()) {
                throw Failure.badRequest("This PDF has no bookmarks to split it by.");
            }
            chapters.sort(Map.Entry.comparingByValue());
            if (!allowDuplicates) {
                Map<Integer, Map.Entry<String, Integer>> first = new LinkedHashMap<>();
                for (Map.Entry<String, Integer> chapter : chapters) {
                    first.putIfAbsent(chapter.getValue(), chapter);
                }
                chapters = new ArrayList<>(first.values());
            }
            List<List<PDPage>> parts = new ArrayList<>();
            List<String> names = new ArrayList<>();
            String base = ContentDisposition.baseName(file.fileName());
            if (chapters.get(0).getValue() > 0) {
                parts.add(pages.subList(0, chapters.get(0).getValue()));
                names.add("00 " + base + ".pdf");
            }
            for (int i = 0; i < chapters.size(); i++) {
                int start = chapters.get(i).getValue();
                int end = i + 1 < chapters.size() ? Math.max(start + 1, chapters.get(i + 1).getValue()) : pages.size();
                parts.add(pages.subList(start, end));
                names.add(String.format("%02d %s.pdf", i + 1, ContentDisposition.baseName(
                        shortTitle(chapters.get(i).getKey()))));
            }
            return zipParts(document, parts, names, folder, file, includeMetadata);
        }
    }

    private static String shortTitle(String title) {
        String text = title == null || title.isBlank() ? "chapter" : title.strip().replace('/', '-').replace('\\', '-');
        return text.length() > MAX_TITLE_CHARS ? text.substring(0, MAX_TITLE_CHARS) : text;
    }

    private static void collectChapters(PDDocument document, PDOutlineNode node, int depth, int maxDepth,
            Map<COSDictionary, Integer> index, List<Map.Entry<String, Integer>> out, Set<COSDictionary> seen)
            throws IOException {
        for (PDOutlineItem item : node.children()) {
            if (seen.size() >= MAX_OUTLINE_ITEMS || !seen.add(item.getCOSObject())) {
                return;
            }
            PDPage page = item.findDestinationPage(document);
            Integer at = page == null ? null : index.get(page.getCOSObject());
            if (at != null) {
                out.add(Map.entry(String.valueOf(item.getTitle()), at));
            }
            if (depth < maxDepth) {
                collectChapters(document, item, depth + 1, maxDepth, index, out, seen);
            }
        }
    }

    /**
     * auto-split-pdf: each page carrying the divider sheet's marker text ends a document and is
     * dropped; with duplexMode the page after it (the sheet's back) goes too.
     */
    static Reply byDividers(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        boolean duplex = Params.bool(form, "duplexMode", false);
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            List<List<PDPage>> parts = new ArrayList<>();
            List<PDPage> current = new ArrayList<>();
            for (int i = 0; i < pages.size(); i++) {
                if (isDivider(document, i + 1)) {
                    if (!current.isEmpty()) {
                        parts.add(current);
                        current = new ArrayList<>();
                    }
                    if (duplex) {
                        i++;
                    }
                    continue;
                }
                current.add(pages.get(i));
            }
            if (!current.isEmpty()) {
                parts.add(current);
            }
            if (parts.isEmpty()) {
                throw Failure.badRequest("Every page is a divider sheet; no document is left.");
            }
            return zipParts(document, parts, numbered(file, parts.size()), folder, file, true);
        }
    }

    private static boolean isDivider(PDDocument document, int pageNumber) throws IOException {
        PDFTextStripper stripper = new PDFTextStripper();
        stripper.setStartPage(pageNumber);
        stripper.setEndPage(pageNumber);
        return stripper.getText(document).replaceAll("\\s+", " ").contains(DIVIDER_MARKER);
    }

    /** The divider sheet: its marker and how to use it. */
    static Path dividerSheet(Path folder) throws IOException {
        try (PDDocument sheet = new PDDocument(Pdfs.memory(folder))) {
            PDPage page = new PDPage(PDRectangle.A4);
            sheet.addPage(page);
            try (PDPageContentStream content = new PDPageContentStream(sheet, page)) {
                PDFont bold = PDType1Font.HELVETICA_BOLD;
                PDFont regular = PDType1Font.HELVETICA;
                content.beginText();
                content.setFont(bold, 28);
                content.newLineAtOffset(60, 700);
                content.showText(DIVIDER_MARKER);
                content.setFont(regular, 12);
                String[] lines = {
                    "Print this sheet and put it between the documents you scan in one go.",
                    "Split by Page Divider starts a new document after each sheet and leaves the sheet out.",
                    "Scanning both sides? Turn on Duplex Mode so that the sheet's back is left out too.",
                    "The sheet is found by the text above, so keep it readable and do not scan it as an image only."};
                for (String line : lines) {
                    content.newLineAtOffset(0, -24);
                    content.showText(line);
                }
                content.endText();
            }
            return Pdfs.save(sheet, folder, "divider");
        }
    }

    /**
     * split-for-poster-print: every page cut into xFactor columns by yFactor rows, each tile enlarged
     * onto a page of pageSize (turned to suit the tile), in reading order, right to left on request.
     */
    static Reply forPoster(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        PDRectangle paper = paper(Params.text(form, "pageSize", "A4"));
        int columns = Params.integer(form, "xFactor", 2, 1, MAX_POSTER_FACTOR);
        int rows = Params.integer(form, "yFactor", 2, 1, MAX_POSTER_FACTOR);
        boolean rightToLeft = Params.bool(form, "rightToLeft", false);
        String base = ContentDisposition.baseName(file.fileName());
        try (PDDocument document = Pdfs.load(file, folder);
                PDDocument poster = new PDDocument(Pdfs.memory(folder))) {
            if ((long) document.getNumberOfPages() * rows * columns > MAX_SECTION_PAGES) {
                throw Failure.badRequest("That would make more than " + MAX_SECTION_PAGES + " pages.");
            }
            LayerUtility layers = new LayerUtility(poster);
            int index = 0;
            for (PDPage page : document.getPages()) {
                PDFormXObject content = layers.importPageAsForm(document, index++);
                content.setMatrix(new java.awt.geom.AffineTransform());
                float width = Geometry.displayWidth(page);
                float height = Geometry.displayHeight(page);
                float tileWidth = width / columns;
                float tileHeight = height / rows;
                boolean landscape = tileWidth > tileHeight;
                float paperWidth = landscape ? Math.max(paper.getWidth(), paper.getHeight()) : Math.min(paper.getWidth(), paper.getHeight());
                float paperHeight = landscape ? Math.min(paper.getWidth(), paper.getHeight()) : Math.max(paper.getWidth(), paper.getHeight());
                float scale = Math.min(paperWidth / tileWidth, paperHeight / tileHeight);
                float offsetX = (paperWidth - tileWidth * scale) / 2;
                float offsetY = (paperHeight - tileHeight * scale) / 2;
                for (int row = 0; row < rows; row++) {
                    for (int step = 0; step < columns; step++) {
                        int column = rightToLeft ? columns - 1 - step : step;
                        float tileX = column * tileWidth;
                        float tileY = height - (row + 1) * tileHeight;
                        PDPage tile = new PDPage(new PDRectangle(paperWidth, paperHeight));
                        poster.addPage(tile);
                        try (PDPageContentStream out = new PDPageContentStream(poster, tile)) {
                            out.addRect(offsetX, offsetY, tileWidth * scale, tileHeight * scale);
                            out.clip();
                            out.transform(new Matrix(scale, 0, 0, scale, offsetX - scale * tileX, offsetY - scale * tileY));
                            out.transform(Geometry.userToDisplay(page));
                            out.drawForm(content);
                        }
                    }
                }
            }
            Path saved = Pdfs.save(poster, folder, "poster");
            return Reply.zip(Pdfs.zip(folder, List.of(Map.entry(base + "_poster.pdf", saved))), base + "_poster.zip");
        }
    }

    static PDRectangle paper(String name) {
        return switch (name.strip().toUpperCase(Locale.ROOT)) {
            case "A3" -> PDRectangle.A3;
            case "A4" -> PDRectangle.A4;
            case "A5" -> PDRectangle.A5;
            case "LETTER" -> PDRectangle.LETTER;
            case "LEGAL" -> PDRectangle.LEGAL;
            case "TABLOID" -> new PDRectangle(792, 1224);
            default -> throw Failure.badRequest("Unknown pageSize \"" + Params.shorten(name) + "\".");
        };
    }

    private static List<String> numbered(FormReader.Field file, int count) {
        String base = ContentDisposition.baseName(file.fileName());
        List<String> names = new ArrayList<>();
        for (int i = 1; i <= count; i++) {
            names.add(base + "_" + i + ".pdf");
        }
        return names;
    }

    private static Reply zipParts(PDDocument document, List<List<PDPage>> parts, List<String> names, Path folder,
            FormReader.Field file, boolean keepInfo) throws IOException {
        List<Map.Entry<String, Path>> entries = new ArrayList<>();
        for (int i = 0; i < parts.size(); i++) {
            try (PDDocument part = Pdfs.part(document, parts.get(i), folder, keepInfo)) {
                entries.add(Map.entry(names.get(i), Pdfs.save(part, folder, "part")));
            }
        }
        return Reply.zip(Pdfs.zip(folder, entries), ContentDisposition.baseName(file.fileName()) + "_split.zip");
    }
}
