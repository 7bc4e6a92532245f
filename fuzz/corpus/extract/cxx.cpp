// Puts quote marks where a lexer could miscount them, before message calls.
auto s = R"xy(raw "text" \n)xy"; int n = 1'000; char q = '"';
puts(tolk::pgettext("menu", u8"Open" " file"));
d.npgettext("ctx", "one", "many", 3);
