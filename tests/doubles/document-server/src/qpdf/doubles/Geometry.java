package qpdf.doubles;

import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.util.Matrix;

/**
 * A page as it is shown: its crop box turned by its /Rotate. Display coordinates have their origin
 * at the shown page's lower left corner, x to the right and y up, in points.
 */
final class Geometry {
    private Geometry() {}

    /** Quarter turns clockwise, 0 to 3. */
    static int quarterTurns(PDPage page) {
        return Math.floorMod(page.getRotation(), 360) / 90;
    }

    static float displayWidth(PDPage page) {
        PDRectangle box = page.getCropBox();
        return quarterTurns(page) % 2 == 0 ? box.getWidth() : box.getHeight();
    }

    static float displayHeight(PDPage page) {
        PDRectangle box = page.getCropBox();
        return quarterTurns(page) % 2 == 0 ? box.getHeight() : box.getWidth();
    }

    /** Display coordinates to the page's own user space (for drawing upright on a turned page). */
    static Matrix displayToUser(PDPage page) {
        PDRectangle box = page.getCropBox();
        float x = box.getLowerLeftX();
        float y = box.getLowerLeftY();
        float w = box.getWidth();
        float h = box.getHeight();
        return switch (quarterTurns(page)) {
            case 1 -> new Matrix(0, 1, -1, 0, x + w, y);
            case 2 -> new Matrix(-1, 0, 0, -1, x + w, y + h);
            case 3 -> new Matrix(0, -1, 1, 0, x, y + h);
            default -> new Matrix(1, 0, 0, 1, x, y);
        };
    }

    /** The page's user space to display coordinates. */
    static Matrix userToDisplay(PDPage page) {
        PDRectangle box = page.getCropBox();
        float x = box.getLowerLeftX();
        float y = box.getLowerLeftY();
        float w = box.getWidth();
        float h = box.getHeight();
        return switch (quarterTurns(page)) {
            case 1 -> new Matrix(0, -1, 1, 0, -y, x + w);
            case 2 -> new Matrix(-1, 0, 0, -1, x + w, y + h);
            case 3 -> new Matrix(0, 1, -1, 0, y + h, -x);
            default -> new Matrix(1, 0, 0, 1, -x, -y);
        };
    }

    /** A display rectangle (lower left x0, y0 to upper right x1, y1) in the page's user space. */
    static PDRectangle toUser(PDPage page, float x0, float y0, float x1, float y1) {
        Matrix m = displayToUser(page);
        java.awt.geom.Point2D.Float a = m.transformPoint(x0, y0);
        java.awt.geom.Point2D.Float b = m.transformPoint(x1, y1);
        float left = Math.min(a.x, b.x);
        float bottom = Math.min(a.y, b.y);
        return new PDRectangle(left, bottom, Math.max(a.x, b.x) - left, Math.max(a.y, b.y) - bottom);
    }

    /** The overlap of two rectangles, or null when they share no area. */
    static PDRectangle intersect(PDRectangle a, PDRectangle b) {
        float left = Math.max(a.getLowerLeftX(), b.getLowerLeftX());
        float bottom = Math.max(a.getLowerLeftY(), b.getLowerLeftY());
        float right = Math.min(a.getUpperRightX(), b.getUpperRightX());
        float top = Math.min(a.getUpperRightY(), b.getUpperRightY());
        if (right - left <= 0 || top - bottom <= 0) {
            return null;
        }
        return new PDRectangle(left, bottom, right - left, top - bottom);
    }
}
