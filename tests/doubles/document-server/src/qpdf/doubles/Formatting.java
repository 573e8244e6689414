package qpdf.doubles;

import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.io.IOException;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import org.apache.pdfbox.multipdf.LayerUtility;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.rendering.PDFRenderer;
import org.apache.pdfbox.util.Matrix;

/** crop, add-page-numbers and scale-pages. Coordinates are those of the page as it is shown. */
final class Formatting {
    /** A grey level below this counts as ink when auto-cropping. */
    private static final int INK_BELOW = 245;
    private static final int MAX_TEXT_CHARS = 500;

    private Formatting() {}

    /**
     * crop: the crop box of every page becomes the given area (from the shown page's lower left
     * corner), clamped to what the page shows; with autoCrop, each page's rendered ink. An area
     * without width or height, or one outside a page, is refused.
     */
    static Reply crop(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        boolean auto = Params.bool(form, "autoCrop", false);
        boolean removeOutside = Params.bool(form, "removeDataOutsideCrop", false);
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        if (!auto) {
            x = Params.number(form, "x", null, -1e6, 1e6);
            y = Params.number(form, "y", null, -1e6, 1e6);
            width = Params.number(form, "width", null, 0, 1e6);
            height = Params.number(form, "height", null, 0, 1e6);
            if (width <= 0 || height <= 0) {
                throw Failure.badRequest("The crop area needs a width and a height above 0.");
            }
        }
        try (PDDocument document = Pdfs.load(file, folder)) {
            PDFRenderer renderer = auto ? new PDFRenderer(document) : null;
            int index = 0;
            for (PDPage page : document.getPages()) {
                Pdfs.pinInherited(page);
                PDRectangle shown = page.getCropBox();
                PDRectangle area;
                if (auto) {
                    area = inkBounds(renderer, page, index);
                } else {
                    area = Geometry.toUser(page, (float) x, (float) y, (float) (x + width), (float) (y + height));
                }
                index++;
                if (area == null) {
                    continue; // an empty page keeps its box
                }
                PDRectangle crop = Geometry.intersect(area, shown);
                if (crop == null) {
                    throw Failure.badRequest("The crop area lies outside page " + index + ".");
                }
                page.setCropBox(crop);
                if (removeOutside) {
                    page.setMediaBox(crop);
                }
            }
            return Reply.pdf(Pdfs.save(document, folder, "cropped"),
                    ContentDisposition.baseName(file.fileName()) + "_cropped.pdf");
        }
    }

    // The box around the page's rendered ink in user space, or null for a page without any.
    private static PDRectangle inkBounds(PDFRenderer renderer, PDPage page, int index) throws IOException {
        BufferedImage image = PageTools.renderSmall(renderer, page, index);
        Raster raster = image.getRaster();
        int width = image.getWidth();
        int height = image.getHeight();
        int left = width;
        int right = -1;
        int top = height;
        int bottom = -1;
        int[] row = new int[width];
        for (int py = 0; py < height; py++) {
            raster.getSamples(0, py, width, 1, 0, row);
            for (int px = 0; px < width; px++) {
                if (row[px] < INK_BELOW) {
                    left = Math.min(left, px);
                    right = Math.max(right, px);
                    top = Math.min(top, py);
                    bottom = Math.max(bottom, py);
                }
            }
        }
        if (right < 0) {
            return null;
        }
        float scaleX = width / Geometry.displayWidth(page);
        float scaleY = height / Geometry.displayHeight(page);
        float shownHeight = Geometry.displayHeight(page);
        // One pixel of slack on each side for the anti-aliased edge.
        return Geometry.toUser(page, Math.max(0, left - 1) / scaleX, Math.max(0, shownHeight - (bottom + 2) / scaleY),
                Math.min(width, right + 2) / scaleX, shownHeight - Math.max(0, top - 1) / scaleY);
    }

    /**
     * add-page-numbers: the number (or customText with {n}, {total} and {filename}) on each page of
     * pagesToNumber, in one of the nine cells of the shown page; the first numbered page gets
     * startingNumber, zero-padded to zeroPad digits.
     */
    static Reply addPageNumbers(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        double margin = switch (Params.text(form, "customMargin", "medium").strip().toLowerCase(Locale.ROOT)) {
            case "small" -> 0.02;
            case "", "medium" -> 0.035;
            case "large" -> 0.05;
            case "x-large" -> 0.075;
            default -> throw Failure.badRequest("Unknown customMargin \"" + Params.shorten(form.text("customMargin")) + "\".");
        };
        int position = Params.integer(form, "position", 8, 1, 9);
        float fontSize = (float) Params.number(form, "fontSize", 12.0, 0, 500);
        if (fontSize <= 0) {
            throw Failure.badRequest("'fontSize' must be above 0.");
        }
        PDType1Font font = switch (Params.text(form, "fontType", "Times").strip().toLowerCase(Locale.ROOT)) {
            case "", "times" -> PDType1Font.TIMES_ROMAN;
            case "helvetica" -> PDType1Font.HELVETICA;
            case "courier" -> PDType1Font.COURIER;
            default -> throw Failure.badRequest("Unknown fontType \"" + Params.shorten(form.text("fontType")) + "\".");
        };
        int start = Params.integer(form, "startingNumber", 1, 1, 1_000_000_000);
        int zeroPad = Params.integer(form, "zeroPad", 0, 0, 20);
        String format = Params.text(form, "customText", "");
        if (format.length() > MAX_TEXT_CHARS) {
            throw Failure.badRequest("'customText' is longer than " + MAX_TEXT_CHARS + " characters.");
        }
        String selection = Params.text(form, "pagesToNumber", "");
        String base = ContentDisposition.baseName(file.fileName());
        try (PDDocument document = Pdfs.load(file, folder)) {
            List<PDPage> pages = Pdfs.pages(document);
            List<Integer> numbered = selection.isBlank()
                    ? PageList.parseSet("all", pages.size())
                    : PageList.parseSet(selection, pages.size());
            int number = start;
            for (int pageNumber : numbered) {
                PDPage page = pages.get(pageNumber - 1);
                Pdfs.pinInherited(page);
                String digits = String.valueOf(number++);
                if (digits.length() < zeroPad) {
                    digits = "0".repeat(zeroPad - digits.length()) + digits;
                }
                String text = format.isBlank() ? digits
                        : format.replace("{n}", digits).replace("{total}", String.valueOf(pages.size()))
                                .replace("{filename}", base);
                stamp(document, page, encodable(font, text.replaceAll("[\\r\\n\\t]+", " ")), font, fontSize, position, margin);
            }
            return Reply.pdf(Pdfs.save(document, folder, "numbered"), base + "_numbered.pdf");
        }
    }

    private static void stamp(PDDocument document, PDPage page, String text, PDType1Font font, float size, int position,
            double marginFactor) throws IOException {
        float width = Geometry.displayWidth(page);
        float height = Geometry.displayHeight(page);
        float margin = (float) ((width + height) / 2 * marginFactor);
        float textWidth = font.getStringWidth(text) / 1000 * size;
        float capHeight = size * 0.7f;
        int column = (position - 1) % 3;
        int row = (position - 1) / 3;
        float x = switch (column) {
            case 0 -> margin;
            case 1 -> (width - textWidth) / 2;
            default -> width - textWidth - margin;
        };
        float y = switch (row) {
            case 0 -> height - margin - capHeight;
            case 1 -> (height - capHeight) / 2;
            default -> margin;
        };
        try (PDPageContentStream content = new PDPageContentStream(document, page,
                PDPageContentStream.AppendMode.APPEND, true, true)) {
            content.transform(Geometry.displayToUser(page));
            content.beginText();
            content.setFont(font, size);
            content.newLineAtOffset(x, y);
            content.showText(text);
            content.endText();
        }
    }

    // The text with every character the font's encoding lacks turned into "?".
    private static String encodable(PDType1Font font, String text) {
        StringBuilder out = new StringBuilder();
        text.codePoints().forEach(c -> {
            String one = new String(Character.toChars(c));
            try {
                font.encode(one);
                out.append(one);
            } catch (IOException | IllegalArgumentException e) {
                out.append('?');
            }
        });
        return out.toString();
    }

    /**
     * scale-pages: each page drawn onto a page of pageSize (KEEP: its own shown size), fitted and
     * centred, then scaled by scaleFactor about the centre.
     */
    static Reply scalePages(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        double factor = Params.number(form, "scaleFactor", 1.0, 0, 100);
        if (factor <= 0) {
            throw Failure.badRequest("'scaleFactor' must be above 0.");
        }
        String sizeName = Params.text(form, "pageSize", "KEEP").strip().toUpperCase(Locale.ROOT);
        PDRectangle size = switch (sizeName) {
            case "", "KEEP" -> null;
            case "A0" -> PDRectangle.A0;
            case "A1" -> PDRectangle.A1;
            case "A2" -> PDRectangle.A2;
            case "A3" -> PDRectangle.A3;
            case "A4" -> PDRectangle.A4;
            case "A5" -> PDRectangle.A5;
            case "A6" -> PDRectangle.A6;
            case "LETTER" -> PDRectangle.LETTER;
            case "LEGAL" -> PDRectangle.LEGAL;
            default -> throw Failure.badRequest("Unknown pageSize \"" + Params.shorten(sizeName) + "\".");
        };
        try (PDDocument document = Pdfs.load(file, folder);
                PDDocument scaled = new PDDocument(Pdfs.memory(folder))) {
            scaled.setDocumentInformation(document.getDocumentInformation());
            LayerUtility layers = new LayerUtility(scaled);
            int index = 0;
            for (PDPage page : document.getPages()) {
                PDFormXObject content = layers.importPageAsForm(document, index++);
                content.setMatrix(new java.awt.geom.AffineTransform());
                float width = Geometry.displayWidth(page);
                float height = Geometry.displayHeight(page);
                PDRectangle box = size == null ? new PDRectangle(width, height) : size;
                float scale = (float) (Math.min(box.getWidth() / width, box.getHeight() / height) * factor);
                PDPage out = new PDPage(new PDRectangle(box.getWidth(), box.getHeight()));
                scaled.addPage(out);
                try (PDPageContentStream stream = new PDPageContentStream(scaled, out)) {
                    stream.transform(new Matrix(scale, 0, 0, scale, (box.getWidth() - width * scale) / 2,
                            (box.getHeight() - height * scale) / 2));
                    stream.transform(Geometry.userToDisplay(page));
                    stream.drawForm(content);
                }
            }
            return Reply.pdf(Pdfs.save(scaled, folder, "scaled"),
                    ContentDisposition.baseName(file.fileName()) + "_scaled.pdf");
        }
    }
}
