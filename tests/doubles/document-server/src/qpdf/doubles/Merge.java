package qpdf.doubles;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.multipdf.PDFMergerUtility;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDDocumentOutline;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;

/**
 * merge-pdfs: the uploads in the order given, into one PDF. Unreadable uploads answer 422 naming
 * their clientFileIds; generateToc replaces the outline by one entry per input; removeCertSign
 * drops signature fields.
 */
final class Merge {
    private static final int MAX_FIELD_DEPTH = 32;

    private Merge() {}

    static Reply run(FormReader.Form form, Path folder) throws IOException {
        List<FormReader.Field> files = form.files("fileInput");
        if (files.isEmpty()) {
            throw Failure.badRequest("Required part 'fileInput' is not present.");
        }
        String sortType = Params.text(form, "sortType", "orderProvided").strip();
        if (!sortType.isEmpty() && !sortType.equals("orderProvided")) {
            throw Failure.badRequest("Unknown sortType \"" + Params.shorten(sortType) + "\"; this server merges in the order given.");
        }
        List<String> ids = clientFileIds(form.text("clientFileIds"), files);
        boolean removeCertSign = Params.bool(form, "removeCertSign", false);
        boolean generateToc = Params.bool(form, "generateToc", false);

        List<PDDocument> sources = new ArrayList<>();
        try (PDDocument merged = new PDDocument(Pdfs.memory(folder))) {
            List<String> unreadable = new ArrayList<>();
            List<String> reasons = new ArrayList<>();
            for (int i = 0; i < files.size(); i++) {
                try {
                    sources.add(Pdfs.load(files.get(i), folder));
                } catch (Failure e) {
                    unreadable.add(ids.get(i));
                    reasons.add(e.getMessage());
                }
            }
            if (!unreadable.isEmpty()) {
                throw Failure.unreadableFiles(unreadable, String.join(" ", reasons));
            }
            PDFMergerUtility merger = new PDFMergerUtility();
            List<Integer> firstPages = new ArrayList<>();
            for (PDDocument source : sources) {
                firstPages.add(merged.getNumberOfPages());
                merger.appendDocument(merged, source);
            }
            if (generateToc) {
                PDDocumentOutline outline = new PDDocumentOutline();
                for (int i = 0; i < files.size(); i++) {
                    PDOutlineItem item = new PDOutlineItem();
                    item.setTitle(ContentDisposition.baseName(files.get(i).fileName()));
                    item.setDestination(merged.getPage(firstPages.get(i)));
                    outline.addLast(item);
                }
                merged.getDocumentCatalog().setDocumentOutline(outline);
            }
            if (removeCertSign) {
                removeSignatures(merged);
            }
            Path out = Pdfs.save(merged, folder, "merged");
            return Reply.pdf(out, ContentDisposition.baseName(files.get(0).fileName()) + "_merged.pdf");
        } finally {
            for (PDDocument source : sources) {
                source.close();
            }
        }
    }

    // The clientFileIds JSON array; an upload without an id (or a missing or unreadable array)
    // goes by its file name.
    private static List<String> clientFileIds(String text, List<FormReader.Field> files) {
        List<String> ids = new ArrayList<>();
        List<?> given = List.of();
        if (text != null && !text.isBlank()) {
            try {
                if (JsonReader.parse(text) instanceof List<?> list) {
                    given = list;
                }
            } catch (IllegalArgumentException e) {
                throw Failure.badRequest("clientFileIds is not a JSON array: " + e.getMessage());
            }
        }
        for (int i = 0; i < files.size(); i++) {
            Object id = i < given.size() ? given.get(i) : null;
            ids.add(id instanceof String s && !s.isEmpty() ? s : String.valueOf(files.get(i).fileName()));
        }
        return ids;
    }

    /** Drops every signature field, its widgets on the pages, and the catalogue's signature permissions. */
    static void removeSignatures(PDDocument document) {
        for (PDPage page : document.getPages()) {
            if (page.getCOSObject().getDictionaryObject(COSName.ANNOTS) instanceof COSArray annots) {
                COSArray kept = new COSArray();
                for (int i = 0; i < annots.size(); i++) {
                    COSBase annotation = annots.getObject(i);
                    if (!(annotation instanceof COSDictionary dict && isSignature(dict))) {
                        kept.add(annots.get(i));
                    }
                }
                page.getCOSObject().setItem(COSName.ANNOTS, kept);
            }
        }
        COSDictionary catalog = document.getDocumentCatalog().getCOSObject();
        catalog.removeItem(COSName.PERMS);
        if (catalog.getDictionaryObject(COSName.ACRO_FORM) instanceof COSDictionary acroForm) {
            if (acroForm.getDictionaryObject(COSName.FIELDS) instanceof COSArray fields) {
                acroForm.setItem(COSName.FIELDS, withoutSignatures(fields, 0));
            }
            acroForm.removeItem(COSName.SIG_FLAGS);
        }
    }

    private static COSArray withoutSignatures(COSArray fields, int depth) {
        COSArray kept = new COSArray();
        for (int i = 0; i < fields.size(); i++) {
            if (!(fields.getObject(i) instanceof COSDictionary field)) {
                continue;
            }
            if (isSignature(field)) {
                continue;
            }
            if (depth < MAX_FIELD_DEPTH && field.getDictionaryObject(COSName.KIDS) instanceof COSArray kids) {
                field.setItem(COSName.KIDS, withoutSignatures(kids, depth + 1));
            }
            kept.add(fields.get(i));
        }
        return kept;
    }

    // A field (or widget) whose own or inherited field type is /Sig.
    private static boolean isSignature(COSDictionary dict) {
        COSDictionary at = dict;
        for (int depth = 0; at != null && depth < MAX_FIELD_DEPTH; depth++) {
            COSName type = at.getCOSName(COSName.FT);
            if (type != null) {
                return type.equals(COSName.SIG);
            }
            at = at.getDictionaryObject(COSName.PARENT) instanceof COSDictionary parent ? parent : null;
        }
        return false;
    }
}
