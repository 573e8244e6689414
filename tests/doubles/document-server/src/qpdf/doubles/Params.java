package qpdf.doubles;

import java.util.Locale;

/** The typed text fields of a tool's form, each checked against its bounds. */
final class Params {
    private static final int MAX_NUMBER_CHARS = 32;

    private Params() {}

    static String text(FormReader.Form form, String name, String fallback) {
        String value = form.text(name);
        return value == null ? fallback : value;
    }

    static String required(FormReader.Form form, String name) {
        String value = form.text(name);
        if (value == null || value.isBlank()) {
            throw Failure.badRequest("Required field '" + name + "' is missing.");
        }
        return value.strip();
    }

    /** "true" or "false" in any case; absent or empty gives the fallback. */
    static boolean bool(FormReader.Form form, String name, boolean fallback) {
        String value = form.text(name);
        if (value == null || value.isBlank()) {
            return fallback;
        }
        return switch (value.strip().toLowerCase(Locale.ROOT)) {
            case "true" -> true;
            case "false" -> false;
            default -> throw Failure.badRequest("'" + name + "' must be true or false, not \"" + shorten(value) + "\".");
        };
    }

    static int integer(FormReader.Form form, String name, Integer fallback, int min, int max) {
        String value = form.text(name);
        if (value == null || value.isBlank()) {
            if (fallback == null) {
                throw Failure.badRequest("Required field '" + name + "' is missing.");
            }
            return fallback;
        }
        double number = decimal(name, value);
        if (number != Math.rint(number)) {
            throw Failure.badRequest("'" + name + "' must be a whole number, not \"" + shorten(value) + "\".");
        }
        if (number < min || number > max) {
            throw Failure.badRequest("'" + name + "' must be from " + min + " to " + max + ", not " + shorten(value.strip()) + ".");
        }
        return (int) number;
    }

    static double number(FormReader.Form form, String name, Double fallback, double min, double max) {
        String value = form.text(name);
        if (value == null || value.isBlank()) {
            if (fallback == null) {
                throw Failure.badRequest("Required field '" + name + "' is missing.");
            }
            return fallback;
        }
        double number = decimal(name, value);
        if (number < min || number > max) {
            throw Failure.badRequest("'" + name + "' must be from " + min + " to " + max + ", not " + shorten(value.strip()) + ".");
        }
        return number;
    }

    private static double decimal(String name, String value) {
        String text = value.strip();
        if (text.length() > MAX_NUMBER_CHARS || !text.matches("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)")) {
            throw Failure.badRequest("'" + name + "' must be a number, not \"" + shorten(value) + "\".");
        }
        return Double.parseDouble(text);
    }

    /** "10MB", "2.5KB", "1GB" in bytes; the unit is required and the size must be above 0. */
    static long size(String name, String value) {
        String text = value.strip().toUpperCase(Locale.ROOT);
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("([0-9]{1,9}(?:\\.[0-9]{1,6})?)\\s*(B|KB|MB|GB)").matcher(text);
        if (!m.matches()) {
            throw Failure.badRequest("'" + name + "' must be a size with a unit, such as 10MB or 500KB, not \""
                    + shorten(value) + "\".");
        }
        double amount = Double.parseDouble(m.group(1));
        long unit = switch (m.group(2)) {
            case "KB" -> 1024L;
            case "MB" -> 1024L * 1024;
            case "GB" -> 1024L * 1024 * 1024;
            default -> 1L;
        };
        long bytes = (long) Math.floor(amount * unit);
        if (bytes < 1) {
            throw Failure.badRequest("'" + name + "' must be more than 0 bytes, not \"" + shorten(value) + "\".");
        }
        return bytes;
    }

    /** At most 40 characters of an untrusted value, for messages. */
    static String shorten(String value) {
        return value.length() <= 40 ? value : value.substring(0, 40) + "…";
    }
}
