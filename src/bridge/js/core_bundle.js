// The core bundle: its parts run in order inside one function scope. A part that is switched
// off is inserted as an empty text.
(function () {
  __RAW_freeze_prototype__
  __RAW_pattern__
  __RAW_dispatcher__
  __RAW_core__
  __RAW_event_initialisation__
})();
