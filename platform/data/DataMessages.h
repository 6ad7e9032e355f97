// The fixed texts of the dataset layer's errors, letter for letter as the
// platform shows them; descendants (the engine's datasets) reuse them.
#pragma once

namespace plat::msg {

// Supplies the message texts that DataSet.cpp hands to DatabaseError when they are complete and to
// DatabaseErrorFmt when they hold %s. The placeholders are filled from the argument list, so a
// change to their number or order has to be made in the callers as well.
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
// Raised by Resync with rmExact when the record under the cursor cannot be read, for instance
// after GotoBookmark to a deleted record.
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
// Takes the field, the type of the field object and the type of its definition; BindFields passes
// "Calculated" as the second for a calculated or lookup blob.
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* DataSetMissing = "Field '%s' has no dataset";
// Covers a missing lookup dataset as well as empty key, lookup key or result field names.
inline constexpr const char* LookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* InvalidFieldSize = "Invalid field size";
inline constexpr const char* FieldNameMissing = "Field name missing";
inline constexpr const char* UnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* InvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* InvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* FieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* CircularDataLink = "Circular data links are not allowed";
inline constexpr const char* DuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* IndexNotFound = "Index '%s' not found";
inline constexpr const char* NoIndexForFields = "No index for fields '%s'";
// Also the answer of base methods such as InternalDelete and CreateBlobStream until a descendant
// overrides them.
inline constexpr const char* NotSupported = "Operation not supported";
inline constexpr const char* NoFieldsForLocate = "No fields specified for locate";
inline constexpr const char* BlobFieldInLocate = "Blob field '%s' not allowed in locate or lookup";

}  // namespace plat::msg
