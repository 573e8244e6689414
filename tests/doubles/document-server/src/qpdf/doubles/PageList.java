package qpdf.doubles;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The page selections the tools take: comma-separated items, each "all", a page number, a range
 * "a-b", an open range "a-", or an expression in n such as "2n+1" or "3(n-1)", evaluated for
 * n = 1 … page count. Expressions are parsed here (digits, n, + - * /, parentheses, a number
 * directly before n or a parenthesis multiplies); nothing is ever evaluated as code.
 *
 * Both ends are bounded: page 0, an empty item and a backwards range are refused; ranges and
 * expressions never reach past the last page, and the text, its items and the pages it selects
 * are capped.
 */
final class PageList {
    static final int MAX_TEXT_CHARS = 10_000;
    static final int MAX_ITEMS = 1_000;
    static final int MAX_EXPRESSION_CHARS = 200;
    static final int MAX_SELECTED = 100_000;
    private static final int MAX_DEPTH = 20;
    private static final int MAX_DIGITS = 9;

    private PageList() {}

    /** The pages of {@code text} for a document of {@code pageCount} pages, in the order the items give them. */
    static List<Integer> parse(String text, int pageCount) {
        if (text == null || text.isBlank()) {
            throw Failure.badRequest("No pages were given.");
        }
        if (text.length() > MAX_TEXT_CHARS) {
            throw Failure.badRequest("The page selection is longer than " + MAX_TEXT_CHARS + " characters.");
        }
        String compact = text.replaceAll("\\s+", "");
        String[] items = compact.split(",", -1);
        if (items.length > MAX_ITEMS) {
            throw Failure.badRequest("The page selection has more than " + MAX_ITEMS + " items.");
        }
        List<Integer> pages = new ArrayList<>();
        for (String item : items) {
            if (item.isEmpty()) {
                throw Failure.badRequest("The page selection has an empty item (two commas in a row, or one at an end).");
            }
            addItem(item, pageCount, pages);
            if (pages.size() > MAX_SELECTED) {
                throw Failure.badRequest("The page selection selects more than " + MAX_SELECTED + " pages.");
            }
        }
        return pages;
    }

    /** The distinct pages of {@code text}, ascending. */
    static List<Integer> parseSet(String text, int pageCount) {
        boolean[] chosen = new boolean[pageCount + 1];
        for (int page : parse(text, pageCount)) {
            chosen[page] = true;
        }
        List<Integer> pages = new ArrayList<>();
        for (int page = 1; page <= pageCount; page++) {
            if (chosen[page]) {
                pages.add(page);
            }
        }
        return pages;
    }

    private static void addItem(String item, int pageCount, List<Integer> pages) {
        if (item.toLowerCase(Locale.ROOT).equals("all")) {
            addRange(1, pageCount, pageCount, pages);
        } else if (item.matches("[0-9]+")) {
            long page = number(item, item);
            if (page <= pageCount) {
                pages.add((int) page);
            }
        } else if (item.matches("[0-9]+-[0-9]*")) {
            int dash = item.indexOf('-');
            long first = number(item.substring(0, dash), item);
            long last = dash + 1 == item.length() ? pageCount : number(item.substring(dash + 1), item);
            if (last < first) {
                throw Failure.badRequest("The range \"" + Params.shorten(item) + "\" runs backwards.");
            }
            addRange(first, last, pageCount, pages);
        } else if (item.indexOf('n') >= 0 && item.matches("[0-9n+\\-*/()]+")) {
            if (item.length() > MAX_EXPRESSION_CHARS) {
                throw Failure.badRequest("The expression \"" + Params.shorten(item) + "\" is too long.");
            }
            Expression expression = new Expression(item);
            for (long n = 1; n <= pageCount; n++) {
                Long page = expression.valueAt(n);
                if (page != null && page >= 1 && page <= pageCount) {
                    pages.add(page.intValue());
                }
            }
        } else {
            throw Failure.badRequest("\"" + Params.shorten(item) + "\" is not a page number, range, \"all\" or expression in n.");
        }
    }

    // Pages first..last, both within the document; first is at least 1 by then.
    private static void addRange(long first, long last, int pageCount, List<Integer> pages) {
        for (long page = first; page <= Math.min(last, pageCount); page++) {
            pages.add((int) page);
            if (pages.size() > MAX_SELECTED) {
                return;
            }
        }
    }

    // A page number of at least 1; numbers of more than nine digits lie past any document's end.
    private static long number(String digits, String item) {
        String trimmed = digits.replaceFirst("^0+(?=.)", "");
        long value = trimmed.length() > MAX_DIGITS ? Long.MAX_VALUE / 2 : Long.parseLong(trimmed);
        if (value < 1) {
            throw Failure.badRequest("Page numbers start at 1: \"" + Params.shorten(item) + "\" names page 0.");
        }
        return value;
    }

    /**
     * An expression in n, parsed once into a small tree. A value that overflows, or a division that
     * does not come out whole or divides by zero, gives no page for that n.
     */
    static final class Expression {
        private interface Node {
            long eval(long n);
        }

        private static final class NoValue extends RuntimeException {
            private static final long serialVersionUID = 1L;

            NoValue() {
                super(null, null, false, false);
            }
        }

        private final String text;
        private final Node root;
        private int at;

        Expression(String text) {
            this.text = text;
            this.root = sum(0);
            if (at != text.length()) {
                throw invalid();
            }
        }

        Long valueAt(long n) {
            try {
                return root.eval(n);
            } catch (NoValue | ArithmeticException e) {
                return null;
            }
        }

        private Node sum(int depth) {
            Node left = product(depth);
            while (at < text.length() && (text.charAt(at) == '+' || text.charAt(at) == '-')) {
                boolean plus = text.charAt(at++) == '+';
                Node a = left;
                Node b = product(depth);
                left = plus ? n -> Math.addExact(a.eval(n), b.eval(n)) : n -> Math.subtractExact(a.eval(n), b.eval(n));
            }
            return left;
        }

        private Node product(int depth) {
            Node left = unary(depth);
            while (at < text.length()) {
                char c = text.charAt(at);
                Node a = left;
                if (c == '*' || c == '/') {
                    at++;
                    Node b = unary(depth);
                    left = c == '*' ? n -> Math.multiplyExact(a.eval(n), b.eval(n)) : n -> divide(a.eval(n), b.eval(n));
                } else if (c == 'n' || c == '(' || Character.isDigit(c)) {
                    Node b = unary(depth); // "2n", "3(n+1)", "n(n)"
                    left = n -> Math.multiplyExact(a.eval(n), b.eval(n));
                } else {
                    break;
                }
            }
            return left;
        }

        private Node unary(int depth) {
            if (at < text.length() && (text.charAt(at) == '-' || text.charAt(at) == '+')) {
                boolean minus = text.charAt(at++) == '-';
                Node inner = unary(depth + 1);
                return minus ? n -> Math.negateExact(inner.eval(n)) : inner;
            }
            return atom(depth);
        }

        private Node atom(int depth) {
            if (depth > MAX_DEPTH) {
                throw Failure.badRequest("The expression \"" + Params.shorten(text) + "\" nests too deeply.");
            }
            if (at >= text.length()) {
                throw invalid();
            }
            char c = text.charAt(at);
            if (c == 'n') {
                at++;
                return n -> n;
            }
            if (c == '(') {
                at++;
                Node inner = sum(depth + 1);
                if (at >= text.length() || text.charAt(at) != ')') {
                    throw invalid();
                }
                at++;
                return inner;
            }
            if (Character.isDigit(c)) {
                int start = at;
                while (at < text.length() && Character.isDigit(text.charAt(at))) {
                    at++;
                }
                if (at - start > MAX_DIGITS) {
                    throw Failure.badRequest("The expression \"" + Params.shorten(text) + "\" has a number that is too long.");
                }
                long value = Long.parseLong(text.substring(start, at));
                return n -> value;
            }
            throw invalid();
        }

        private static long divide(long a, long b) {
            if (b == 0 || a % b != 0) {
                throw new NoValue();
            }
            return a / b;
        }

        private Failure invalid() {
            return Failure.badRequest("\"" + Params.shorten(text) + "\" is not a valid expression in n.");
        }
    }
}
