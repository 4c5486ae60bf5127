# The toolbars' registry state operations are declared by the framework and
# defined here, for every toolbar class: programs that link the framework get
# them through this library.
target_link_libraries(mfc_standin INTERFACE mfcext)
