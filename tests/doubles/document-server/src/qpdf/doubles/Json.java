package qpdf.doubles;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** Just enough JSON writing for the double's answers and records. Members keep the order they were put in. */
final class Json {
    private Json() {}

    static String string(String text) {
        if (text == null) {
            return "null";
        }
        StringBuilder out = new StringBuilder(text.length() + 2).append('"');
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '"' -> out.append("\\\"");
                case '\\' -> out.append("\\\\");
                case '\n' -> out.append("\\n");
                case '\r' -> out.append("\\r");
                case '\t' -> out.append("\\t");
                default -> {
                    if (c < 0x20) {
                        out.append(String.format("\\u%04x", (int) c));
                    } else {
                        out.append(c);
                    }
                }
            }
        }
        return out.append('"').toString();
    }

    static String strings(List<String> items) {
        List<String> quoted = new ArrayList<>(items.size());
        for (String item : items) {
            quoted.add(string(item));
        }
        return "[" + String.join(",", quoted) + "]";
    }

    static String stringMap(Map<String, String> map) {
        Obj obj = new Obj();
        map.forEach((key, value) -> obj.put(key, string(value)));
        return obj.toString();
    }

    /** An object under construction; each value is already JSON text. */
    static final class Obj {
        private final StringBuilder text = new StringBuilder("{");

        Obj put(String key, String jsonValue) {
            if (text.length() > 1) {
                text.append(',');
            }
            text.append(string(key)).append(':').append(jsonValue);
            return this;
        }

        @Override
        public String toString() {
            return text + "}";
        }
    }
}
