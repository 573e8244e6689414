#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace desktop {

// The page's side of the bridge, run at document start in the program's own
// top frame only: it holds this launch's key, which every call must carry,
// the address and the window's key of the bulk endpoint for large bodies
// (none when it does not run), and hands the shell's events to the listeners
// the page registers.
inline std::string bridge_script(std::string_view key, std::string_view bulk_url = {},
                                 std::string_view bulk_key = {}) {
    return fmt::format(R"js((function () {{
  if (window.__QPDF_INTERNALS__) return;
  const listeners = new Map();
  let next = 1;
  const key = "{}";
  const bulk = {};
  // The shell learns which events this page listens to (a window holds its
  // close while its page listens to the close request); failures change
  // nothing for the page's own listeners.
  const tellShell = (command, args) =>
    fetch("ipc://localhost/" + encodeURIComponent("plugin:event|" + command), {{
      method: "POST",
      headers: {{ "Content-Type": "application/json", "X-Qpdf-Key": key }},
      body: JSON.stringify(args),
    }}).then((answer) => (answer.ok ? answer.json() : null), () => null);
  const internals = {{
    key,
    bulk,
    listen(event, handler) {{
      const id = next++;
      const entry = {{ event, handler, shellId: null, gone: false }};
      listeners.set(id, entry);
      tellShell("listen", {{ event }}).then((shellId) => {{
        if (shellId === null || shellId === undefined) return;
        if (entry.gone) tellShell("unlisten", {{ event, eventId: shellId }});
        else entry.shellId = shellId;
      }});
      return id;
    }},
    unlisten(id) {{
      const entry = listeners.get(id);
      listeners.delete(id);
      if (!entry) return;
      entry.gone = true;
      if (entry.shellId !== null) tellShell("unlisten", {{ event: entry.event, eventId: entry.shellId }});
    }},
    dispatch(event, payload) {{
      for (const entry of Array.from(listeners.values())) {{
        if (entry.event !== event) continue;
        try {{
          entry.handler({{ event, payload }});
        }} catch (error) {{
          console.error(error);
        }}
      }}
    }},
  }};
  Object.defineProperty(window, "__QPDF_INTERNALS__", {{ value: Object.freeze(internals) }});
}})();
)js",
                       key,
                       bulk_url.empty() ? std::string("null")
                                        : fmt::format(R"(Object.freeze({{ url: "{}", key: "{}" }}))", bulk_url,
                                                      bulk_key));
}

} // namespace desktop
