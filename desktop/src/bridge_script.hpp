#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace desktop {

// The page's side of the bridge, run at document start in the program's own
// top frame only: it holds this launch's key, which every call must carry,
// and hands the shell's events to the listeners the page registers.
inline std::string bridge_script(std::string_view key) {
    return fmt::format(R"js((function () {{
  if (window.__QPDF_INTERNALS__) return;
  const listeners = new Map();
  let next = 1;
  const internals = {{
    key: "{}",
    listen(event, handler) {{
      const id = next++;
      listeners.set(id, {{ event, handler }});
      return id;
    }},
    unlisten(id) {{
      listeners.delete(id);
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
                       key);
}

} // namespace desktop
