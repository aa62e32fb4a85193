// Page code can no longer add members to every object through the base prototype.
Object.freeze(Object.prototype);
