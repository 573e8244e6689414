package qpdf.doubles;

import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.graphics.PDXObject;
import org.apache.pdfbox.pdmodel.graphics.color.PDDeviceGray;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.image.JPEGFactory;
import org.apache.pdfbox.pdmodel.graphics.image.LosslessFactory;
import org.apache.pdfbox.pdmodel.graphics.image.PDImageXObject;

/**
 * compress-pdf. Every level rewrites the file through qpdf (object streams, streams recompressed
 * at the highest zlib level); from level 3 images are re-encoded as JPEG, with lower quality and
 * then fewer pixels as the level rises, each kept only when it came out smaller. Grayscale turns
 * images grey at any level. A target size tries levels 1 to 9 until one reaches it. The answer is
 * never larger than the upload (the upload itself comes back instead); linearising runs last.
 */
final class Compress {
    /** JPEG quality and image scale by level 1 to 9; quality 0 keeps images as they are. */
    private static final float[] QUALITY = {0, 0, 0.9f, 0.85f, 0.75f, 0.65f, 0.55f, 0.45f, 0.35f};
    private static final float[] SCALE = {1, 1, 1, 1, 1, 0.9f, 0.8f, 0.65f, 0.5f};
    /** Images are decoded with subsampling until they have at most this many pixels. */
    private static final long MAX_DECODED_PIXELS = 16_000_000;
    private static final int MAX_FORM_DEPTH = 16;

    private Compress() {}

    static Reply run(FormReader.Form form, Path folder) throws IOException {
        FormReader.Field file = Pdfs.oneFile(form, "fileInput");
        if (Params.bool(form, "lineArt", false)) {
            throw Failure.badRequest("Line art needs ImageMagick, which this server does not have.");
        }
        boolean grayscale = Params.bool(form, "grayscale", false);
        boolean linearize = Params.bool(form, "linearize", false);
        String expected = form.text("expectedOutputSize");
        Long target = expected == null || expected.isBlank() ? null : Params.size("expectedOutputSize", expected);
        List<Integer> levels = new ArrayList<>();
        if (target != null) {
            for (int level = 1; level <= 9; level++) {
                levels.add(level);
            }
        } else {
            levels.add(Params.integer(form, "optimizeLevel", 5, 1, 9));
        }

        Path best = null;
        for (int level : levels) {
            Path candidate = atLevel(file, folder, level, grayscale);
            if (best == null || Files.size(candidate) < Files.size(best)) {
                best = candidate;
            }
            if (target == null || Files.size(candidate) <= target) {
                break;
            }
        }
        Path answer = Files.size(best) < file.size() ? best : file.file();
        if (linearize) {
            Path linear = Files.createTempFile(folder, "linear", ".pdf");
            Pdfs.qpdf(folder, List.of("--linearize", answer.toString(), linear.toString()));
            answer = linear;
        }
        return Reply.pdf(answer, ContentDisposition.baseName(file.fileName()) + "_compressed.pdf");
    }

    private static Path atLevel(FormReader.Field file, Path folder, int level, boolean grayscale) throws IOException {
        Path saved;
        try (PDDocument document = Pdfs.load(file, folder)) {
            if (QUALITY[level - 1] > 0 || grayscale) {
                Reencoder reencoder = new Reencoder(document, level, grayscale);
                for (PDPage page : document.getPages()) {
                    reencoder.walk(page.getResources(), 0);
                }
            }
            saved = Pdfs.save(document, folder, "level" + level);
        }
        Path out = Files.createTempFile(folder, "packed" + level, ".pdf");
        Pdfs.qpdf(folder, List.of("--object-streams=generate", "--compress-streams=y", "--recompress-flate",
                "--compression-level=9", saved.toString(), out.toString()));
        Files.delete(saved);
        return out;
    }

    /** Replaces the images of resource dictionaries, each shared image once. */
    private static final class Reencoder {
        private final PDDocument document;
        private final float quality;
        private final float scale;
        private final boolean grayscale;
        private final Map<COSBase, Optional<PDImageXObject>> done = new IdentityHashMap<>();
        private final Set<COSDictionary> walked = Collections.newSetFromMap(new IdentityHashMap<>());

        Reencoder(PDDocument document, int level, boolean grayscale) {
            this.document = document;
            this.quality = QUALITY[level - 1];
            this.scale = SCALE[level - 1];
            this.grayscale = grayscale;
        }

        void walk(PDResources resources, int depth) throws IOException {
            if (resources == null || depth > MAX_FORM_DEPTH || !walked.add(resources.getCOSObject())) {
                return;
            }
            for (COSName name : resources.getXObjectNames()) {
                PDXObject object;
                try {
                    object = resources.getXObject(name);
                } catch (IOException e) {
                    continue; // a broken object stays as it is
                }
                if (object instanceof PDImageXObject image) {
                    Optional<PDImageXObject> replacement = done.get(image.getCOSObject());
                    if (replacement == null) {
                        replacement = Optional.ofNullable(reencode(image));
                        done.put(image.getCOSObject(), replacement);
                    }
                    if (replacement.isPresent()) {
                        resources.put(name, replacement.get());
                    }
                } else if (object instanceof PDFormXObject formObject) {
                    walk(formObject.getResources(), depth + 1);
                }
            }
        }

        // The image re-encoded, or null when it is better left alone: masks, one-bit images,
        // images with transparency, images the JDK cannot decode, or a result that is not smaller
        // (unless it turned the image grey).
        private PDImageXObject reencode(PDImageXObject image) {
            org.apache.pdfbox.cos.COSStream dict = image.getCOSObject();
            if (image.isStencil() || image.getBitsPerComponent() == 1 || dict.containsKey(COSName.SMASK)
                    || dict.containsKey(COSName.MASK)) {
                return null;
            }
            boolean alreadyGray = false;
            try {
                alreadyGray = image.getColorSpace() instanceof PDDeviceGray;
            } catch (IOException e) {
                return null;
            }
            boolean toGray = grayscale && !alreadyGray;
            if (quality == 0 && !toGray) {
                return null;
            }
            try {
                int width = image.getWidth();
                int height = image.getHeight();
                int subsampling = 1;
                while ((long) (width / subsampling) * (height / subsampling) > MAX_DECODED_PIXELS) {
                    subsampling *= 2;
                }
                BufferedImage decoded = image.getImage(null, subsampling);
                int targetWidth = Math.max(1, Math.round(width * scale));
                int targetHeight = Math.max(1, Math.round(height * scale));
                targetWidth = Math.min(targetWidth, decoded.getWidth());
                targetHeight = Math.min(targetHeight, decoded.getHeight());
                BufferedImage drawn = new BufferedImage(targetWidth, targetHeight,
                        grayscale || alreadyGray ? BufferedImage.TYPE_BYTE_GRAY : BufferedImage.TYPE_INT_RGB);
                Graphics2D g = drawn.createGraphics();
                g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
                g.drawImage(decoded, 0, 0, targetWidth, targetHeight, null);
                g.dispose();
                PDImageXObject result = quality > 0
                        ? JPEGFactory.createFromImage(document, drawn, quality)
                        : LosslessFactory.createFromImage(document, drawn);
                if (!toGray && result.getCOSObject().getLength() >= dict.getLength()) {
                    return null;
                }
                return result;
            } catch (IOException | RuntimeException e) {
                return null;
            }
        }
    }
}
