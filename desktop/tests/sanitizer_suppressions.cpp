// The leak checker's suppressions for the tests: what the desktop's own
// libraries keep for the life of the process once a display is opened (font
// configuration, text layout, the toolkit's and the web engine's caches) is no
// leak of ours. The system's libraries keep no frame pointers, so a block
// they take through GLib's allocator shows no caller beyond it.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libdbus-1.so\n"
           "leak:libexpat.so\n"
           "leak:libglib-2.0.so\n";
}
