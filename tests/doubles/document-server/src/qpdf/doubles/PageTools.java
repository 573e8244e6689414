package qpdf.doubles;

import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.rendering.ImageType;
import org.apache.pdfbox.rendering.PDFRenderer;
import org.apache.pdfbox.text.PDFTextStripper;

/** rearrange-pages, rotate-pdf, remove-pages and remove-blanks. */
final class PageTools {
    private static final int MAX_COPIES = 100;
    /** Longest side of a page rendered to look for white, in pixels. */
    static final int RENDER_SIDE = 400;

    private PageTools() {}

    static Reply rearrange(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        String mode = Params.text(form, "customMode", "").strip().toUpperCase(Locale.ROOT);
        String base = ContentDisposition.baseName(file.fileName());
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            int n = pages.size();
            if (mode.equals("ODD_EVEN_SPLIT")) {
                if (n < 2) {
                    throw Failure.badRequest("An odd-even split needs at least two pages.");
                }
                List<PDPage> odd = new ArrayList<>();
                List<PDPage> even = new ArrayList<>();
                for (int i = 0; i < n; i++) {
                    (i % 2 == 0 ? odd : even).add(pages.get(i));
                }
                List<Map.Entry<String, Path>> entries = new ArrayList<>();
                for (Map.Entry<String, List<PDPage>> half : List.of(Map.entry("odd", odd), Map.entry("even", even))) {
                    try (PDDocument part = Pdfs.part(document, half.getValue(), folder, true)) {
                        entries.add(Map.entry(base + "_" + half.getKey() + ".pdf", Pdfs.save(part, folder, half.getKey())));
                    }
                }
                return Reply.zip(Pdfs.zip(folder, entries), base + "_split.zip");
            }
            List<Integer> order = order(mode, form, n);
            List<PDPage> arranged = new ArrayList<>(order.size());
            for (int page : order) {
                arranged.add(pages.get(page - 1));
            }
            Pdfs.setPages(document, arranged);
            return Reply.pdf(Pdfs.save(document, folder, "rearranged"), base + "_rearranged.pdf");
        }
    }

    /** The new page order (1-based) of a mode for a document of n pages. */
    static List<Integer> order(String mode, FormReader.Form form, int n) {
        List<Integer> order = new ArrayList<>();
        switch (mode) {
            case "", "CUSTOM" -> {
                order = PageList.parse(Params.text(form, "pageNumbers", ""), n);
                if (order.isEmpty()) {
                    throw Failure.badRequest("None of the pages given exist in this " + n + "-page document.");
                }
            }
            case "REVERSE_ORDER" -> {
                for (int i = n; i >= 1; i--) {
                    order.add(i);
                }
            }
            case "DUPLEX_SORT" -> {
                // 1, n, 2, n-1, …
                for (int front = 1, back = n; front <= back; front++, back--) {
                    order.add(front);
                    if (back != front) {
                        order.add(back);
                    }
                }
            }
            case "BOOKLET_SORT" -> {
                // Per sheet: last, first, second, second last.
                Deque<Integer> left = new ArrayDeque<>();
                for (int i = 1; i <= n; i++) {
                    left.add(i);
                }
                while (!left.isEmpty()) {
                    order.add(left.pollLast());
                    if (!left.isEmpty()) {
                        order.add(left.pollFirst());
                    }
                    if (!left.isEmpty()) {
                        order.add(left.pollFirst());
                    }
                    if (!left.isEmpty()) {
                        order.add(left.pollLast());
                    }
                }
            }
            case "SIDE_STITCH_BOOKLET_SORT" -> {
                // Each group of four consecutive pages printed as one folded sheet: 4, 1, 2, 3.
                for (int start = 1; start <= n; start += 4) {
                    for (int offset : new int[] {3, 0, 1, 2}) {
                        if (start + offset <= n) {
                            order.add(start + offset);
                        }
                    }
                }
            }
            case "ODD_EVEN_MERGE" -> {
                // The first half holds the fronts (odd pages), the second half the backs.
                int fronts = (n + 1) / 2;
                for (int i = 1; i <= fronts; i++) {
                    order.add(i);
                    if (fronts + i <= n) {
                        order.add(fronts + i);
                    }
                }
            }
            case "DUPLICATE" -> {
                int copies = Params.integer(form, "pageNumbers", 2, 1, MAX_COPIES);
                if ((long) copies * n > PageList.MAX_SELECTED) {
                    throw Failure.badRequest("That many copies would make more than " + PageList.MAX_SELECTED + " pages.");
                }
                for (int i = 1; i <= n; i++) {
                    for (int c = 0; c < copies; c++) {
                        order.add(i);
                    }
                }
            }
            case "REMOVE_FIRST" -> addRange(order, 2, n);
            case "REMOVE_LAST" -> addRange(order, 1, n - 1);
            case "REMOVE_FIRST_AND_LAST" -> addRange(order, 2, n - 1);
            default -> throw Failure.badRequest("Unknown customMode \"" + Params.shorten(mode) + "\".");
        }
        return order;
    }

    private static void addRange(List<Integer> order, int first, int last) {
        for (int i = first; i <= last; i++) {
            order.add(i);
        }
    }

    static Reply rotate(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        int angle = Params.integer(form, "angle", null, -3600, 3600);
        if (angle % 90 != 0) {
            throw Failure.badRequest("The angle must be a multiple of 90 degrees, not " + angle + ".");
        }
        try (PDDocument document = Pdfs.load(file, folder)) {
            for (PDPage page : document.getPages()) {
                page.setRotation(Math.floorMod(page.getRotation() + angle, 360));
            }
            return Reply.pdf(Pdfs.save(document, folder, "rotated"),
                    ContentDisposition.baseName(file.fileName()) + "_rotated.pdf");
        }
    }

    static Reply removePages(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        String selection = Params.required(form, "pageNumbers");
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            List<Integer> removed = PageList.parseSet(selection, pages.size());
            if (removed.isEmpty()) {
                throw Failure.badRequest("None of the pages given exist in this " + pages.size() + "-page document.");
            }
            boolean[] gone = new boolean[pages.size() + 1];
            removed.forEach(page -> gone[page] = true);
            List<PDPage> kept = new ArrayList<>();
            for (int i = 0; i < pages.size(); i++) {
                if (!gone[i + 1]) {
                    kept.add(pages.get(i));
                }
            }
            if (kept.isEmpty()) {
                throw Failure.badRequest("That would remove every page; a PDF needs at least one.");
            }
            Pdfs.setPages(document, kept);
            return Reply.pdf(Pdfs.save(document, folder, "removed"),
                    ContentDisposition.baseName(file.fileName()) + "_removed.pdf");
        }
    }

    /**
     * A page is blank when it has no text and, rendered in grey, at least whitePercent of its
     * pixels are within threshold of white. The answer is a ZIP of the PDF without those pages,
     * and of the blank pages too when includeBlankPages is "true".
     */
    static Reply removeBlanks(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        int threshold = Params.integer(form, "threshold", 10, 0, 255);
        double whitePercent = Params.number(form, "whitePercent", 99.9, 0, 100);
        if (whitePercent <= 0) {
            throw Failure.badRequest("'whitePercent' must be above 0.");
        }
        boolean includeBlank = Params.bool(form, "includeBlankPages", false);
        String base = ContentDisposition.baseName(file.fileName());
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            List<PDPage> kept = new ArrayList<>();
            List<PDPage> blank = new ArrayList<>();
            PDFRenderer renderer = new PDFRenderer(document);
            for (int i = 0; i < pages.size(); i++) {
                boolean isBlank = !hasText(document, i + 1)
                        && whiteShare(renderer, pages.get(i), i, threshold) * 100 >= whitePercent;
                (isBlank ? blank : kept).add(pages.get(i));
            }
            if (kept.isEmpty()) {
                throw Failure.badRequest("Every page is blank; removing them would leave no page.");
            }
            List<Map.Entry<String, Path>> entries = new ArrayList<>();
            try (PDDocument part = Pdfs.part(document, kept, folder, true)) {
                entries.add(Map.entry(base + "_nonBlankPages.pdf", Pdfs.save(part, folder, "kept")));
            }
            if (includeBlank && !blank.isEmpty()) {
                try (PDDocument part = Pdfs.part(document, blank, folder, true)) {
                    entries.add(Map.entry(base + "_blankPages.pdf", Pdfs.save(part, folder, "blank")));
                }
            }
            return Reply.zip(Pdfs.zip(folder, entries), base + "_removed_blanks.zip");
        }
    }

    static boolean hasText(PDDocument document, int pageNumber) throws IOException {
        PDFTextStripper stripper = new PDFTextStripper();
        stripper.setStartPage(pageNumber);
        stripper.setEndPage(pageNumber);
        return !stripper.getText(document).isBlank();
    }

    /** The page rendered in grey with its longest side at most {@link #RENDER_SIDE} pixels. */
    static BufferedImage renderSmall(PDFRenderer renderer, PDPage page, int index) throws IOException {
        float longest = Math.max(Geometry.displayWidth(page), Geometry.displayHeight(page));
        float scale = Math.min(1f, RENDER_SIDE / Math.max(1f, longest));
        return renderer.renderImage(index, scale, ImageType.GRAY);
    }

    private static double whiteShare(PDFRenderer renderer, PDPage page, int index, int threshold) throws IOException {
        BufferedImage image = renderSmall(renderer, page, index);
        Raster raster = image.getRaster();
        int width = image.getWidth();
        int height = image.getHeight();
        int[] row = new int[width];
        long white = 0;
        for (int y = 0; y < height; y++) {
            raster.getSamples(0, y, width, 1, 0, row);
            for (int value : row) {
                if (value >= 255 - threshold) {
                    white++;
                }
            }
        }
        return (double) white / ((long) width * height);
    }
}
