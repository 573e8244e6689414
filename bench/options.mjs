// What the node benchmarks share: their command-line options, medians and
// failures that carry the program's output.

/**
 * The whole-number options `--name N` given on the command line, over
 * `defaults` (each a positive integer); `flags` names options without a value,
 * which are true when given. Anything else ends the run with the usage line.
 */
export function benchOptions(script, defaults, flags = []) {
  const parsed = { ...defaults };
  for (const flag of flags) parsed[camel(flag)] = false;
  const usage = `usage: node bench/${script} ${[...Object.keys(defaults).map((name) => `[--${name} N]`), ...flags.map((flag) => `[--${flag}]`)].join(" ")}`;
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i += 1) {
    const name = args[i].replace(/^--/, "");
    if (args[i].startsWith("--") && flags.includes(name)) {
      parsed[camel(name)] = true;
      continue;
    }
    const value = Number(args[i + 1]);
    if (!args[i].startsWith("--") || !(name in defaults) || !Number.isInteger(value) || value < 1) throw new Error(usage);
    parsed[name] = value;
    i += 1;
  }
  return parsed;
}

const camel = (name) => name.replace(/-(\w)/g, (_, letter) => letter.toUpperCase());

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/**
 * A rejection handler that adds the end of the sandbox's program output to
 * the error's message and throws it on.
 */
export function withOutputOf(sandbox, what = "program") {
  return (error) => {
    error.message += `\n--- ${what} output ---\n${sandbox.programOutput().slice(-4000)}`;
    throw error;
  };
}
