# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE):
# a package whose Maintainer field is the placeholder reaches no one.
if(CPACK_PACKAGE_CONTACT STREQUAL CPACK_TOLK_CONTACT_DEFAULT)
  message(WARNING "the packages name the placeholder maintainer "
    "\"${CPACK_PACKAGE_CONTACT}\"; configure with "
    "-DTOLK_PACKAGE_CONTACT=\"NAME <ADDRESS>\" (scripts/package.sh takes it "
    "from the environment variable of the same name)")
endif()
