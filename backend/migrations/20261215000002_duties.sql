-- What the backend does by itself beyond storing rows.

-- tasks.updated_at moves on every update: the sync replay compares it to detect edits
-- made elsewhere, so it is set here and never trusted from the client.
CREATE OR REPLACE FUNCTION public.touch_updated_at() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.updated_at := clock_timestamp();
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS tasks_touch_updated_at ON public.tasks;
CREATE TRIGGER tasks_touch_updated_at BEFORE INSERT OR UPDATE ON public.tasks
  FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();

DROP TRIGGER IF EXISTS user_settings_touch_updated_at ON public.user_settings;
CREATE TRIGGER user_settings_touch_updated_at BEFORE UPDATE ON public.user_settings
  FOR EACH ROW EXECUTE FUNCTION public.touch_updated_at();

-- A teammate row names the account of its e-mail address, whatever the inserting client
-- claims: otherwise anyone could open a conversation in another user's name.
CREATE OR REPLACE FUNCTION public.team_members_resolve_invitee() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  NEW.invited_user_id := (SELECT u.id FROM auth.users u
                          WHERE lower(u.email) = lower(btrim(NEW.email)) LIMIT 1);
  IF TG_OP = 'INSERT' THEN
    NEW.last_message_at := NULL;
  ELSIF NEW.last_message_at IS DISTINCT FROM OLD.last_message_at
        AND current_setting('norvane.internal', true) IS DISTINCT FROM 'on' THEN
    NEW.last_message_at := OLD.last_message_at;
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS team_members_resolve_invitee ON public.team_members;
CREATE TRIGGER team_members_resolve_invitee BEFORE INSERT OR UPDATE ON public.team_members
  FOR EACH ROW EXECUTE FUNCTION public.team_members_resolve_invitee();

-- When an invited address signs up, its pending teammate rows point at the new account.
CREATE OR REPLACE FUNCTION public.link_invited_user() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  UPDATE public.team_members
     SET invited_user_id = NEW.id
   WHERE invited_user_id IS NULL AND lower(btrim(email)) = lower(NEW.email);
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS on_auth_user_created_link_invites ON auth.users;
CREATE TRIGGER on_auth_user_created_link_invites AFTER INSERT ON auth.users
  FOR EACH ROW EXECUTE FUNCTION public.link_invited_user();

-- last_message_at follows the newest message of the conversation.
CREATE OR REPLACE FUNCTION public.team_messages_follow_last() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  member uuid := coalesce(NEW.team_member_id, OLD.team_member_id);
BEGIN
  PERFORM set_config('norvane.internal', 'on', true);
  UPDATE public.team_members m
     SET last_message_at = (SELECT max(x.created_at) FROM public.team_messages x
                            WHERE x.team_member_id = member)
   WHERE m.id = member;
  IF TG_OP = 'UPDATE' AND OLD.team_member_id IS DISTINCT FROM NEW.team_member_id THEN
    UPDATE public.team_members m
       SET last_message_at = (SELECT max(x.created_at) FROM public.team_messages x
                              WHERE x.team_member_id = OLD.team_member_id)
     WHERE m.id = OLD.team_member_id;
  END IF;
  PERFORM set_config('norvane.internal', 'off', true);
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS team_messages_follow_last ON public.team_messages;
CREATE TRIGGER team_messages_follow_last AFTER INSERT OR DELETE OR UPDATE OF created_at, team_member_id
  ON public.team_messages FOR EACH ROW EXECUTE FUNCTION public.team_messages_follow_last();

-- Who may change what in a message: nobody moves it to another conversation or changes
-- its sender or time; only the sender edits the body; the recipient may set only read_at.
CREATE OR REPLACE FUNCTION public.team_messages_guard_update() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN NEW;  -- the service role
  END IF;
  IF NEW.team_member_id IS DISTINCT FROM OLD.team_member_id
     OR NEW.sender_id IS DISTINCT FROM OLD.sender_id
     OR NEW.created_at IS DISTINCT FROM OLD.created_at
     OR NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'A message keeps its conversation, sender and time'
      USING ERRCODE = '42501';
  END IF;
  IF NEW.body IS DISTINCT FROM OLD.body AND OLD.sender_id IS DISTINCT FROM auth.uid() THEN
    RAISE EXCEPTION 'Only the sender may change a message'
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS team_messages_guard_update ON public.team_messages;
CREATE TRIGGER team_messages_guard_update BEFORE UPDATE ON public.team_messages
  FOR EACH ROW EXECUTE FUNCTION public.team_messages_guard_update();

-- The conversations a user takes part in (owner or invited), for the message policies.
CREATE OR REPLACE FUNCTION public.is_conversation_member(member uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM public.team_members m
                 WHERE m.id = member
                   AND (m.owner_id = auth.uid() OR m.invited_user_id = auth.uid()))
$$;

INSERT INTO storage.buckets (id, name, public)
VALUES ('task-attachments', 'task-attachments', true)
ON CONFLICT (id) DO UPDATE SET public = true;
