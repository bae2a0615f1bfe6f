#pragma once
// Everything of the entity-component-system core.
#include "ecs/commands.hpp"
#include "ecs/entity.hpp"
#include "ecs/hierarchy.hpp"
#include "ecs/messages.hpp"
#include "ecs/observer.hpp"
#include "ecs/query.hpp"
#include "ecs/system.hpp"
#include "ecs/world.hpp"
