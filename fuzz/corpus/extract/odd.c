// tolk:no-c-format
puts(_("100% off")); tr("ctx-arg-2", "id", "plural"); log(_("x")); get\
text("spliced"); _("ab\
cd"); /* unterminated