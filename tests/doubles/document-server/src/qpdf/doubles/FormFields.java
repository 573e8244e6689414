package qpdf.doubles;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationWidget;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDCheckBox;
import org.apache.pdfbox.pdmodel.interactive.form.PDChoice;
import org.apache.pdfbox.pdmodel.interactive.form.PDComboBox;
import org.apache.pdfbox.pdmodel.interactive.form.PDField;
import org.apache.pdfbox.pdmodel.interactive.form.PDListBox;
import org.apache.pdfbox.pdmodel.interactive.form.PDPushButton;
import org.apache.pdfbox.pdmodel.interactive.form.PDRadioButton;
import org.apache.pdfbox.pdmodel.interactive.form.PDSignatureField;
import org.apache.pdfbox.pdmodel.interactive.form.PDTerminalField;
import org.apache.pdfbox.pdmodel.interactive.form.PDTextField;

/**
 * The form endpoints: the interactive form's terminal fields with their widgets placed on the pages
 * as shown, and filling them in. Refusals answer 400 with {"message": …}.
 */
final class FormFields {
    private static final Pattern FONT_SIZE = Pattern.compile("([0-9]*\\.?[0-9]+)\\s+Tf");
    private static final int MAX_DATA_BYTES = FormReader.MAX_TEXT_BYTES;

    static final String PREFIX = "/api/v1/form/";

    private FormFields() {}

    /** A refusal as the form endpoints answer it: {"message": …}. */
    static Reply refusal(int status, String message) {
        String json = new Json.Obj().put("message", Json.string(message)).toString();
        return Reply.bytes(status, Reply.JSON, json.getBytes(StandardCharsets.UTF_8), null);
    }

    /** POST /api/v1/form/fields-with-coordinates: part "file"; a bare JSON array of fields. */
    static Reply fields(FormReader.Form form, Path folder) {
        return refusingAsJson(() -> {
            try (PDDocument document = Pdfs.load(Pdfs.oneFile(form, "file"), folder)) {
                List<String> out = new ArrayList<>();
                PDAcroForm acroForm = document.getDocumentCatalog().getAcroForm(null);
                if (acroForm != null) {
                    for (PDField field : acroForm.getFieldTree()) {
                        if (field instanceof PDTerminalField terminal) {
                            String json = describe(document, terminal);
                            if (json != null) {
                                out.add(json);
                            }
                        }
                    }
                }
                return Reply.json("[" + String.join(",", out) + "]");
            }
        });
    }

    /** POST /api/v1/form/fill: parts "file", "data" (a JSON object name → value), "flatten". */
    static Reply fill(FormReader.Form form, Path folder) {
        return refusingAsJson(() -> {
            FormReader.Field upload = Pdfs.oneFile(form, "file");
            Map<String, String> values = values(form);
            boolean flatten = Params.bool(form, "flatten", false);
            try (PDDocument document = Pdfs.load(upload, folder)) {
                PDAcroForm acroForm = document.getDocumentCatalog().getAcroForm(null);
                if (acroForm != null) {
                    provideFonts(acroForm);
                    for (PDField field : acroForm.getFieldTree()) {
                        String value = values.get(field.getFullyQualifiedName());
                        if (value != null && field instanceof PDTerminalField terminal) {
                            try {
                                write(terminal, value);
                            } catch (IOException | RuntimeException e) {
                                System.err.println("[form fill] field " + field.getFullyQualifiedName() + " not set: " + e);
                            }
                        }
                    }
                    if (flatten) {
                        acroForm.flatten();
                    }
                }
                String name = ContentDisposition.baseName(upload.fileName());
                return Reply.pdf(Pdfs.save(document, folder, "filled"), name + "_filled.pdf");
            }
        });
    }

    private interface Body {
        Reply run() throws IOException;
    }

    private static Reply refusingAsJson(Body body) {
        try {
            return body.run();
        } catch (Failure e) {
            return refusal(e.status(), e.getMessage());
        } catch (IOException e) {
            return refusal(500, "The form could not be processed: " + e.getMessage());
        }
    }

    // --- reading ---------------------------------------------------------------------------------

    static String type(PDTerminalField field) {
        if (field instanceof PDCheckBox) return "checkbox";
        if (field instanceof PDRadioButton) return "radio";
        if (field instanceof PDComboBox) return "combobox";
        if (field instanceof PDListBox) return "listbox";
        if (field instanceof PDPushButton) return "button";
        if (field instanceof PDSignatureField) return "signature";
        return "text";
    }

    private static String describe(PDDocument document, PDTerminalField field) {
        List<PDAnnotationWidget> widgets = field.getWidgets();
        if (widgets.isEmpty()) {
            return null;
        }
        String name = field.getFullyQualifiedName();
        String type = type(field);
        List<String> widgetJson = new ArrayList<>();
        List<String> widgetStates = new ArrayList<>();
        for (PDAnnotationWidget widget : widgets) {
            String export = exportValue(widget);
            widgetStates.add(export);
            widgetJson.add(widget(document, field, widget, export));
        }
        List<String> options = null;
        List<String> display = null;
        String value = "";
        if (field instanceof PDCheckBox box) {
            value = box.isChecked() ? "Yes" : "Off";
        } else if (field instanceof PDRadioButton radio) {
            options = radioOptions(radio, widgetStates);
            value = mapRadio(field.getCOSObject().getNameAsString(COSName.V), options, widgets, false);
            if (value == null) value = "";
        } else if (field instanceof PDChoice choice) {
            options = choice.getOptionsExportValues();
            List<String> shown = choice.getOptionsDisplayValues();
            if (!shown.equals(options) && shown.size() == options.size()) display = shown;
            List<String> selected = choice.getValue();
            value = choice instanceof PDListBox ? String.join(",", selected) : selected.isEmpty() ? "" : selected.get(0);
        } else if (field instanceof PDTextField text) {
            value = text.getValue() == null ? "" : text.getValue();
        }
        String partial = field.getPartialName();
        String label = partial == null || partial.isEmpty() ? name : partial;
        Json.Obj out = new Json.Obj()
                .put("name", Json.string(name))
                .put("label", Json.string(label))
                .put("type", Json.string(type))
                .put("value", Json.string(value))
                .put("options", options == null ? "null" : Json.strings(options))
                .put("displayOptions", display == null ? "null" : Json.strings(display))
                .put("required", Boolean.toString(field.isRequired()))
                .put("readOnly", Boolean.toString(field.isReadOnly()))
                .put("multiSelect", Boolean.toString(field instanceof PDListBox list && list.isMultiSelect()))
                .put("multiline", Boolean.toString(field instanceof PDTextField text && text.isMultiline()))
                .put("tooltip", Json.string(field.getAlternateFieldName()))
                .put("widgets", "[" + String.join(",", widgetJson) + "]");
        return out.toString();
    }

    /** The radio group's options: its /Opt entries, else each widget's on state in order. */
    private static List<String> radioOptions(PDRadioButton radio, List<String> widgetStates) {
        List<String> opt = radio.getExportValues();
        if (opt != null && !opt.isEmpty()) {
            return new ArrayList<>(opt);
        }
        List<String> options = new ArrayList<>();
        for (String state : widgetStates) {
            if (state != null && !options.contains(state)) options.add(state);
        }
        return options;
    }

    /**
     * A radio value as an option name: an option stays; else the option whose widget at the same
     * position carries the value as an appearance state; else a number within range picks that
     * option; else (reading) the value stays or (writing) an option equal ignoring case, else null.
     */
    static String mapRadio(String value, List<String> options, List<PDAnnotationWidget> widgets, boolean writing) {
        if (value == null || value.isEmpty()) {
            return writing ? null : value;
        }
        if (options.contains(value)) return value;
        for (int i = 0; i < widgets.size() && i < options.size(); i++) {
            if (appearanceStates(widgets.get(i)).contains(value)) return options.get(i);
        }
        if (value.matches("[0-9]{1,9}")) {
            int index = Integer.parseInt(value);
            if (index < options.size()) return options.get(index);
        }
        if (!writing) return value;
        for (String option : options) {
            if (option.equalsIgnoreCase(value)) return option;
        }
        return null;
    }

    private static List<String> appearanceStates(PDAnnotationWidget widget) {
        List<String> names = new ArrayList<>();
        COSBase ap = widget.getCOSObject().getDictionaryObject(COSName.AP);
        if (ap instanceof COSDictionary apDict && apDict.getDictionaryObject(COSName.N) instanceof COSDictionary normal
                && !(normal instanceof COSStream)) {
            for (COSName key : normal.keySet()) names.add(key.getName());
        }
        return names;
    }

    /** The first normal appearance state other than Off, else the current state when not Off. */
    static String exportValue(PDAnnotationWidget widget) {
        for (String state : appearanceStates(widget)) {
            if (!state.equals("Off")) return state;
        }
        COSName as = widget.getCOSObject().getCOSName(COSName.AS);
        return as != null && !as.getName().equals("Off") ? as.getName() : null;
    }

    private static String widget(PDDocument document, PDTerminalField field, PDAnnotationWidget widget, String export) {
        int pageIndex = pageOf(document, widget);
        PDPage page = document.getPage(pageIndex);
        PDRectangle box = page.getCropBox();
        PDRectangle rect = widget.getRectangle();
        float llx = rect == null ? 0 : rect.getLowerLeftX();
        float lly = rect == null ? 0 : rect.getLowerLeftY();
        float urx = rect == null ? 0 : rect.getUpperRightX();
        float ury = rect == null ? 0 : rect.getUpperRightY();
        float bx0 = box.getLowerLeftX();
        float by0 = box.getLowerLeftY();
        float bx1 = box.getUpperRightX();
        float by1 = box.getUpperRightY();
        float w = urx - llx;
        float h = ury - lly;
        float x;
        float y;
        float width = w;
        float height = h;
        switch (Geometry.quarterTurns(page)) {
            case 1 -> { x = lly - by0; y = llx - bx0; width = h; height = w; }
            case 2 -> { x = bx1 - urx; y = lly - by0; }
            case 3 -> { x = by1 - ury; y = bx1 - urx; width = h; height = w; }
            default -> { x = llx - bx0; y = by1 - ury; }
        }
        String da = widget.getCOSObject().getString(COSName.DA);
        if (da == null) da = field.getCOSObject().getString(COSName.DA);
        Double fontSize = null;
        if (da != null) {
            Matcher m = FONT_SIZE.matcher(da);
            if (m.find()) {
                double size = Double.parseDouble(m.group(1));
                if (size > 0) fontSize = size;
            }
        }
        return new Json.Obj()
                .put("pageIndex", Integer.toString(pageIndex))
                .put("x", number(x))
                .put("y", number(y))
                .put("width", number(width))
                .put("height", number(height))
                .put("exportValue", Json.string(export))
                .put("fontSize", fontSize == null ? "null" : number(fontSize))
                .toString();
    }

    private static String number(double value) {
        return value == Math.rint(value) && Math.abs(value) < 1e15 ? Long.toString((long) value) : Double.toString(value);
    }

    /** The page the widget's P names, else the page listing it among its annotations, else page 0. */
    private static int pageOf(PDDocument document, PDAnnotationWidget widget) {
        PDPage named = widget.getPage();
        if (named != null) {
            int index = document.getPages().indexOf(named);
            if (index >= 0) return index;
        }
        COSDictionary target = widget.getCOSObject();
        int index = 0;
        for (PDPage page : document.getPages()) {
            COSBase annots = page.getCOSObject().getDictionaryObject(COSName.ANNOTS);
            if (annots instanceof COSArray array) {
                for (int i = 0; i < array.size(); i++) {
                    if (array.getObject(i) == target) return index;
                }
            }
            index++;
        }
        return 0;
    }

    // --- writing ---------------------------------------------------------------------------------

    /** The "data" part: a JSON object of field name → text (numbers and booleans as text, lists joined). */
    private static Map<String, String> values(FormReader.Form form) throws IOException {
        String text = form.text("data");
        if (text == null) {
            List<FormReader.Field> files = form.files("data");
            if (!files.isEmpty()) {
                if (files.get(0).size() > MAX_DATA_BYTES) throw Failure.badRequest("The part 'data' is too large.");
                text = Files.readString(files.get(0).file(), StandardCharsets.UTF_8);
            }
        }
        if (text == null || text.isBlank()) {
            throw Failure.badRequest("Required part 'data' is not present.");
        }
        Object parsed;
        try {
            parsed = JsonReader.parse(text);
        } catch (IllegalArgumentException e) {
            throw Failure.badRequest("The part 'data' is not JSON: " + e.getMessage());
        }
        if (!(parsed instanceof Map<?, ?> map)) {
            throw Failure.badRequest("The part 'data' must be a JSON object of field names and values.");
        }
        Map<String, String> out = new java.util.LinkedHashMap<>();
        for (Map.Entry<?, ?> entry : map.entrySet()) {
            Object value = entry.getValue();
            String key = (String) entry.getKey();
            if (value instanceof String s) {
                out.put(key, s);
            } else if (value instanceof Boolean b) {
                out.put(key, b ? "Yes" : "Off");
            } else if (value instanceof Double d) {
                out.put(key, number(d));
            } else if (value instanceof List<?> list && list.stream().allMatch(String.class::isInstance)) {
                out.put(key, String.join(",", list.stream().map(String.class::cast).toList()));
            } else if (value != null) {
                throw Failure.badRequest("The value of '" + Params.shorten(key) + "' must be text.");
            }
        }
        return out;
    }

    private static void write(PDTerminalField field, String value) throws IOException {
        if (field instanceof PDCheckBox box) {
            if (value.isEmpty() || value.equals("Off")) box.unCheck(); else box.check();
        } else if (field instanceof PDRadioButton radio) {
            if (value.isEmpty() || value.equals("Off")) return;
            List<String> states = new ArrayList<>();
            for (PDAnnotationWidget widget : radio.getWidgets()) states.add(exportValue(widget));
            List<String> options = radioOptions(radio, states);
            String mapped = mapRadio(value, options, radio.getWidgets(), true);
            if (mapped == null) {
                System.err.println("[form fill] radio value " + value + " is none of " + options + " of "
                        + field.getFullyQualifiedName());
                return;
            }
            radio.setValue(mapped);
        } else if (field instanceof PDListBox list) {
            List<String> chosen = splitOptions(value, list.getOptionsExportValues());
            if (!list.isMultiSelect() && chosen.size() > 1) chosen = chosen.subList(0, 1);
            list.setValue(chosen);
        } else if (field instanceof PDComboBox combo) {
            if (value.isEmpty()) combo.setValue(List.of()); else combo.setValue(value);
        } else if (field instanceof PDTextField text) {
            text.setValue(value);
        }
    }

    private static final Pattern FONT_NAME = Pattern.compile("/([^\\s/\\[\\]()<>{}%]+)\\s+[0-9.]+\\s+Tf");

    /**
     * Writing appearances needs every font the fields' default appearances name in the form's
     * default resources; forms written without them get Helvetica under the missing names.
     */
    private static void provideFonts(PDAcroForm acroForm) {
        PDResources resources = acroForm.getDefaultResources();
        if (resources == null) {
            resources = new PDResources();
            acroForm.setDefaultResources(resources);
        }
        List<String> texts = new ArrayList<>();
        texts.add(acroForm.getDefaultAppearance());
        for (PDField field : acroForm.getFieldTree()) {
            texts.add(field.getCOSObject().getString(COSName.DA));
            if (field instanceof PDTerminalField terminal) {
                for (PDAnnotationWidget widget : terminal.getWidgets()) texts.add(widget.getCOSObject().getString(COSName.DA));
            }
        }
        for (String da : texts) {
            if (da == null) continue;
            Matcher m = FONT_NAME.matcher(da);
            while (m.find()) {
                COSName name = COSName.getPDFName(m.group(1));
                try {
                    if (resources.getFont(name) == null) resources.put(name, PDType1Font.HELVETICA);
                } catch (IOException e) {
                    resources.put(name, PDType1Font.HELVETICA);
                }
            }
        }
    }

    /**
     * Comma-joined choices back into options: the longest run of pieces that names an option is taken
     * whole, so an option holding "," still matches; pieces that name none are dropped.
     */
    static List<String> splitOptions(String value, List<String> options) {
        List<String> chosen = new ArrayList<>();
        if (value.isEmpty()) return chosen;
        String[] pieces = value.split(",", -1);
        int i = 0;
        while (i < pieces.length) {
            int taken = 0;
            StringBuilder run = new StringBuilder();
            for (int j = i; j < pieces.length; j++) {
                if (j > i) run.append(',');
                run.append(pieces[j]);
                if (options.contains(run.toString())) taken = j - i + 1;
            }
            if (taken > 0) {
                String option = String.join(",", java.util.Arrays.copyOfRange(pieces, i, i + taken));
                if (!chosen.contains(option)) chosen.add(option);
                i += taken;
            } else {
                String trimmed = pieces[i].strip();
                for (String option : options) {
                    if (option.equals(trimmed) && !chosen.contains(option)) chosen.add(option);
                }
                i++;
            }
        }
        return chosen;
    }
}
