package qpdf.doubles;

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.encryption.InvalidPasswordException;
import org.apache.pdfbox.text.PDFTextStripper;

/**
 * Reads a saved PDF with PDFBox and prints what tests compare, as one JSON object on standard output:
 * {"encrypted": bool, "pageCount": n, "pages": [{"rotation": deg, "mediaBox": [llx, lly, urx, ury],
 * "text": "..."}]}. A PDF that needs a password it was not given prints {"encrypted": true,
 * "needsPassword": true}. Usage: java -cp quorvane-pdf-double.jar qpdf.doubles.PdfInfo file.pdf
 * [password]. Exit code 2 for wrong usage, 1 for a file that is not a readable PDF.
 */
public final class PdfInfo {
    private PdfInfo() {}

    public static void main(String[] args) {
        PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        if (args.length < 1 || args.length > 2) {
            System.err.println("usage: PdfInfo file.pdf [password]");
            System.exit(2);
            return;
        }
        String password = args.length == 2 ? args[1] : "";
        try {
            out.println(describe(new File(args[0]), password));
        } catch (InvalidPasswordException e) {
            out.println(new Json.Obj().put("encrypted", "true").put("needsPassword", "true"));
        } catch (IOException | RuntimeException e) {
            System.err.println("ERROR " + e.getMessage());
            System.exit(1);
        }
    }

    static String describe(File file, String password) throws IOException {
        try (PDDocument document = PDDocument.load(file, password)) {
            PDFTextStripper stripper = new PDFTextStripper();
            List<String> pages = new ArrayList<>();
            int number = 0;
            for (PDPage page : document.getPages()) {
                number++;
                stripper.setStartPage(number);
                stripper.setEndPage(number);
                PDRectangle box = page.getMediaBox();
                int rotation = page.getRotation();
                // The text is read as if the page were upright: turned pages break words up otherwise.
                // The change stays in memory; nothing is saved.
                page.setRotation(0);
                pages.add(new Json.Obj()
                        .put("rotation", Integer.toString(rotation))
                        .put("mediaBox", "[" + num(box.getLowerLeftX()) + "," + num(box.getLowerLeftY()) + ","
                                + num(box.getUpperRightX()) + "," + num(box.getUpperRightY()) + "]")
                        .put("text", Json.string(stripper.getText(document).strip()))
                        .toString());
            }
            return new Json.Obj()
                    .put("encrypted", Boolean.toString(document.isEncrypted()))
                    .put("pageCount", Integer.toString(document.getNumberOfPages()))
                    .put("pages", "[" + String.join(",", pages) + "]")
                    .toString();
        }
    }

    // Whole numbers print without a fraction; others with up to two decimals, as PDFs store sizes.
    private static String num(float value) {
        if (value == Math.rint(value)) {
            return Long.toString((long) value);
        }
        return java.math.BigDecimal.valueOf(value).setScale(2, java.math.RoundingMode.HALF_UP)
                .stripTrailingZeros().toPlainString();
    }
}
