# The models behind tests/models/path_models.cpp: one per kernel that a
# registered path runs (absolute, for tests/ and tests/fuzz alike).
set(QVX_PATH_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/path_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rcp_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wide_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rcp_avx.cpp)
